// SPDX-License-Identifier: MIT
// Serial links over ptys: event order, data, ticks, writes, line settings, link loss,
// disconnecting, open errors and the transport's life.
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include "tarvel_test_support.h"

using namespace tarvel_test;

namespace {

// Drives serial connections over pseudo-terminals: the library opens the slave side as its port
// while the test plays the remote device on the master side. Events reach recorders, which the
// tests wait on and then examine as a snapshot, checking order, count and content. A reaction
// installed on a recorder runs inside the event procedure, which lets a test write, disconnect or
// fail from there. A connection's life runs from LINK_UP over DATA, TICK and perhaps LINK_DOWN to
// one final RELEASED, after which its handle is unknown. Descriptor and thread counts show whether
// failed opens and shutdown leave anything behind.
class serial : public transport {};

// Walks the transport's open connections with an iterator that must be initialised first, and
// returns 1 when the handle is among them. This is a second view of a connection's existence
// besides comm_get_state.
uint32_t walk_find(int32_t handle) {
    uint32_t it;
    int32_t h = 0;
    void *user = nullptr;
    comm_data_cntr_init(&it);
    while (comm_get_data(&it, &h, &user))
        if (h == handle)
            return 1;
    return 0;
}

TEST_F(serial, EventsComeInOrderAndStopAtRelease) {
    pty p;
    int32_t h = 0;
    // The last two arguments are the largest data block per event and the tick period in
    // milliseconds. With blocks of 4, the ten bytes sent below need at least three DATA events.
    ASSERT_EQ(connect(rec, p.conn_string(), h, 4, 20), COMM_OK);
    EXPECT_GT(h, 0);
    EXPECT_EQ(comm_get_state(h), COMM_STATE_UP);
    p.send("0123456789");
    // Waits for both conditions together, since the ten bytes may arrive before or after the third
    // tick.
    ASSERT_TRUE(rec.wait_for([](auto &ev) {
        return recorder::data_of(ev).size() == 10 && recorder::count_of(ev, COMM_EV_TICK) >= 3;
    }));
    ASSERT_EQ(comm_disconnect(h), COMM_OK);
    ASSERT_TRUE(rec.wait_event(COMM_EV_RELEASED));
    std::this_thread::sleep_for(100ms); // five tick periods: nothing may follow the release

    auto ev = rec.snapshot();
    EXPECT_EQ(ev.front().code, COMM_EV_LINK_UP);
    EXPECT_EQ(ev.back().code, COMM_EV_RELEASED);
    EXPECT_EQ(recorder::count_of(ev, COMM_EV_RELEASED), 1u);
    EXPECT_EQ(recorder::count_of(ev, COMM_EV_LINK_UP), 1u);
    // A disconnect asked for by the host is no link loss, so LINK_DOWN must be absent.
    EXPECT_EQ(recorder::count_of(ev, COMM_EV_LINK_DOWN), 0u);
    for (auto &e : ev) {
        EXPECT_EQ(e.handle, h);
        if (e.code == COMM_EV_DATA) {
            EXPECT_LE(e.data.size(), 4u);
        }
    }
    EXPECT_EQ(rec.data(), "0123456789");
    // After the release the number is no longer a handle: the state is unknown, and disconnecting
    // or writing gives the handle error instead of touching another connection.
    EXPECT_EQ(comm_get_state(h), COMM_STATE_UNKNOWN);
    EXPECT_EQ(comm_disconnect(h), COMM_ERR_HANDLE);
    EXPECT_EQ(comm_write(h, "x", 1, 0, 100), COMM_ERR_HANDLE);
}

// The engine drops a partial frame on a tick, so a tick must only follow a quiet line: bytes
// trickling in faster than the tick period keep ticks away for longer than one period.
TEST_F(serial, TicksComeOnlyAfterAQuietPeriod) {
    pty p;
    int32_t h = 0;
    ASSERT_EQ(connect(rec, p.conn_string(), h, 64, 500), COMM_OK);
    for (int i = 0; i < 24; ++i) { // 600 ms of data, more than one tick period
        // Each byte comes about 25 ms after the one before, far below the 500 ms period. Ticks on
        // a fixed schedule would fall into the 600 ms of data, ticks counted from the last byte do
        // not.
        p.send(std::string(1, char('a' + i)));
        std::this_thread::sleep_for(25ms);
    }
    ASSERT_TRUE(rec.wait_event(COMM_EV_TICK));
    auto ev = rec.snapshot();
    // These starting values make the check below fail if no DATA event was recorded, and also if
    // there was only one, since then there is no gap to examine.
    size_t first_data = ev.size(), last_data = 0;
    for (size_t i = 0; i < ev.size(); ++i)
        if (ev[i].code == COMM_EV_DATA) {
            first_data = std::min(first_data, i);
            last_data = i;
        }
    ASSERT_LT(first_data, last_data);
    // Only events between the first and the last DATA are examined; a tick before the first byte
    // or after the last one is allowed.
    for (size_t i = first_data; i < last_data; ++i)
        EXPECT_NE(ev[i].code, COMM_EV_TICK) << "tick between bytes at event " << i;
    EXPECT_EQ(rec.data(), "abcdefghijklmnopqrstuvwx");
    ASSERT_EQ(comm_disconnect(h), COMM_OK);
    ASSERT_TRUE(rec.wait_event(COMM_EV_RELEASED));
}

TEST_F(serial, WritesFromAnyThreadIncludingTheEventProcedure) {
    pty p;
    int32_t h = 0;
    std::atomic<int32_t> inner_rc{1};
    // Installed before the connect, so that no event can slip past it. The write happens on the
    // thread that delivers the event, so it would hang if comm_write needed that thread to make
    // progress.
    rec.react([&](int32_t handle, int32_t code, const uint8_t *data, int32_t len) {
        if (code == COMM_EV_DATA) {
            std::string reply = "ack:" + std::string(reinterpret_cast<const char *>(data), len);
            inner_rc =
                comm_write(handle, reply.data(), static_cast<int32_t>(reply.size()), 0, 1000);
        }
        return 0;
    });
    ASSERT_EQ(connect(rec, p.conn_string(), h), COMM_OK);
    ASSERT_EQ(comm_write(h, "hello", 5, 0, 1000), COMM_OK);
    EXPECT_EQ(p.receive(5), "hello");
    // An empty write succeeds and sends nothing, while a null pointer with a length or a negative
    // length is refused. The next bytes the peer receives are the reply, which shows that none of
    // these three calls put anything on the line.
    EXPECT_EQ(comm_write(h, "", 0, 0, 1000), COMM_OK);
    EXPECT_EQ(comm_write(h, nullptr, 3, 0, 1000), COMM_ERR_CONN_STR);
    EXPECT_EQ(comm_write(h, "x", -1, 0, 1000), COMM_ERR_CONN_STR);
    p.send("x");
    EXPECT_EQ(p.receive(5), "ack:x");
    ASSERT_TRUE(rec.wait_event(COMM_EV_DATA)); // recorded once the reaction has returned
    EXPECT_EQ(inner_rc.load(), COMM_OK);
}

TEST_F(serial, WritesFromSeveralThreadsNeverInterleave) {
    pty p;
    int32_t h = 0;
    ASSERT_EQ(connect(rec, p.conn_string(), h), COMM_OK);
    // Together 4 × 40 × 200 = 32000 bytes, enough for the writers to overlap many times.
    constexpr int writers = 4, frames = 40, frame_len = 200;
    std::vector<std::thread> threads;
    std::atomic<int> failed{0};
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&, w] {
            const std::string frame(frame_len, static_cast<char>('A' + w));
            for (int i = 0; i < frames; ++i)
                if (comm_write(h, frame.data(), frame_len, 0, 5000) != COMM_OK)
                    ++failed;
        });
    // Reading has to go on while the writers run. Joining them first would let the pty's buffer
    // fill up, and the writes would then block until they time out.
    const std::string got = p.receive(writers * frames * frame_len);
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(failed.load(), 0);
    ASSERT_EQ(got.size(), static_cast<size_t>(writers * frames * frame_len));
    // Frames have equal length, so boundaries lie at multiples of 200. At offset 200, for
    // instance, the slice must be 200 copies of the letter found there; a single byte from another
    // writer breaks the match.
    for (size_t at = 0; at < got.size(); at += frame_len)
        ASSERT_EQ(got.substr(at, frame_len), std::string(frame_len, got[at])) << "at " << at;
}

TEST_F(serial, WriteTimesOutWhenThePeerDoesNotRead) {
    pty p;
    int32_t h = 0;
    ASSERT_EQ(connect(rec, p.conn_string(), h), COMM_OK);
    std::string block(1 << 20, 'z'); // far more than a pty buffers
    // Nobody reads from the master, so the buffer fills and the write cannot finish within its 200
    // ms.
    EXPECT_EQ(comm_write(h, block.data(), static_cast<int32_t>(block.size()), 0, 200),
              COMM_ERR_TIMEOUT);
}

// A pty keeps 8 data bits and no parity whatever is asked; the other settings show.
struct line_case {
    const char *settings;
    speed_t speed;
    bool two_stop, odd, rtscts;
};

TEST_F(serial, AppliesTheLineSettings) {
    // The fields are baud rate, data bits, stop bits, parity and handshake. In "9600,7,2,1,1" the
    // 2 sets CSTOPB, the first 1 sets PARODD and the last 1 sets CRTSCTS; parity 2 in the third
    // row must leave PARODD clear.
    const line_case cases[] = {
        {"115200,8,1,0,0", B115200, false, false, false},
        {"9600,7,2,1,1", B9600, true, true, true},
        {"57600,5,1,2,0", B57600, false, false, false},
    };
    for (const line_case &c : cases) {
        SCOPED_TRACE(c.settings);
        pty p;
        // A recorder of its own for each row keeps the wait for RELEASED from being satisfied by
        // the connection of an earlier row.
        recorder &r = another_recorder();
        int32_t h = 0;
        ASSERT_EQ(connect(r, p.conn_string(c.settings), h), COMM_OK);
        termios t{};
        ASSERT_EQ(tcgetattr(p.master, &t), 0); // a pty master reports its slave's settings
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop);
        EXPECT_EQ((t.c_cflag & PARODD) != 0, c.odd);
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rtscts);
        // With ICANON set, input would be held back until a line end; with ECHO, received bytes
        // would be sent back to the peer.
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u) << "raw mode";
        EXPECT_EQ(comm_disconnect(h), COMM_OK);
        EXPECT_TRUE(r.wait_event(COMM_EV_RELEASED));
    }
}

// The size has to be filled in before the call, because the transport checks it. The kind of -1 is
// a marker: if it is still there afterwards, the structure was not written.
comm_link_info empty_info() {
    comm_link_info info{};
    info.size = int32_t(sizeof info);
    info.kind = -1;
    return info;
}

// What the transport tells of a link it opened matches what it tells of the string alone, and
// both are what the string says; after the connection ends the handle tells nothing.
TEST_F(serial, TellsWhatLinkItOpened) {
    const struct {
        const char *settings;
        int32_t baud;
    } cases[] = {{"115200,8,1,0,0", 115200}, {"9600,7,2,1,1", 9600}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.settings);
        pty p;
        recorder &r = another_recorder();
        int32_t h = 0;
        ASSERT_EQ(connect(r, p.conn_string(c.settings), h), COMM_OK);
        comm_link_info opened = empty_info(), described = empty_info();
        ASSERT_EQ(comm_get_link_info(h, &opened), COMM_OK);
        ASSERT_EQ(comm_describe_link(p.conn_string(c.settings).c_str(), &described), COMM_OK);
        // One set of expectations serves both structures, so the answer for an open handle and the
        // one for a bare string cannot drift apart.
        for (const comm_link_info &info : {opened, described}) {
            EXPECT_EQ(info.kind, COMM_LINK_SERIAL);
            EXPECT_EQ(info.baud, c.baud);
            EXPECT_EQ(std::string(info.device), p.slave);
        }
        EXPECT_EQ(comm_disconnect(h), COMM_OK);
        EXPECT_TRUE(r.wait_event(COMM_EV_RELEASED));
        comm_link_info gone = empty_info();
        EXPECT_EQ(comm_get_link_info(h, &gone), COMM_ERR_HANDLE);
        EXPECT_EQ(gone.kind, -1) << "nothing written for a closed handle";
    }
    comm_link_info small = empty_info();
    small.size = int32_t(sizeof small) - 1; // a caller from a version this one does not fill
    EXPECT_EQ(comm_describe_link("COM1:9600,8,1,0,0", &small), COMM_ERR_CONN_STR);
    EXPECT_EQ(comm_describe_link("COM1:9600,8,1,0,0", nullptr), COMM_ERR_CONN_STR);
    comm_link_info info = empty_info();
    EXPECT_EQ(comm_describe_link(nullptr, &info), COMM_ERR_CONN_STR);
    // A device path without line settings is not a complete connection string and is refused.
    EXPECT_EQ(comm_describe_link("TTY:/dev/ttyS0", &info), COMM_ERR_CONN_STR);
    // The null pointer is reported as a bad argument, although 1 need not be an open handle at
    // this point.
    EXPECT_EQ(comm_get_link_info(1, nullptr), COMM_ERR_CONN_STR);
}

TEST_F(serial, LinkLossIsReportedAndTheConnectionStaysUntilDisconnected) {
    pty p;
    int32_t h = 0;
    ASSERT_EQ(connect(rec, p.conn_string(), h, 4096, 20), COMM_OK);
    ASSERT_TRUE(rec.wait_event(COMM_EV_LINK_UP));
    // Closing the master hangs up the slave, which is how the loss of a real line is imitated.
    p.close_master();
    ASSERT_TRUE(rec.wait_event(COMM_EV_LINK_DOWN));
    EXPECT_EQ(comm_get_state(h), COMM_STATE_DOWN);
    EXPECT_EQ(comm_write(h, "x", 1, 0, 100), COMM_ERR_LINK_DOWN);
    // The connection is still listed after the loss: only a disconnect removes it, and until then
    // the host can ask for its state.
    EXPECT_EQ(walk_find(h), 1u);
    // The number of ticks so far is taken after LINK_DOWN, and two more are awaited, so ticks from
    // before the loss cannot satisfy the check.
    const size_t ticks = recorder::count_of(rec.snapshot(), COMM_EV_TICK);
    ASSERT_TRUE(rec.wait_event(COMM_EV_TICK, ticks + 2)) << "ticks go on while down";
    ASSERT_EQ(comm_disconnect(h), COMM_OK);
    ASSERT_TRUE(rec.wait_event(COMM_EV_RELEASED));
    auto ev = rec.snapshot();
    EXPECT_EQ(recorder::count_of(ev, COMM_EV_LINK_DOWN), 1u);
    EXPECT_EQ(recorder::count_of(ev, COMM_EV_LINK_UP), 1u) << "no reopening by itself";
    EXPECT_EQ(ev.back().code, COMM_EV_RELEASED);
}

// True when nobody holds the transport's lock on the pty's slave. A shared lock, so that two
// threads may probe at once.
bool port_free(const pty &p) {
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal, and O_NONBLOCK keeps
    // the open from waiting for a carrier. An open that fails counts as not free.
    int fd = ::open(p.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // An flock lock belongs to the open file, not to the process, so this second open conflicts
    // with the transport's lock even inside the same process. LOCK_NB returns at once instead of
    // waiting, and closing the descriptor drops the probe's own lock.
    const bool free = flock(fd, LOCK_SH | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// A host that disconnects and at once connects again finds the port free every time.
TEST_F(serial, DisconnectFreesThePortForAnImmediateReconnect) {
    pty p;
    constexpr int rounds = 300;
    int32_t h = 0;
    // A tick period of one minute keeps ticks out of the way while the rounds run. This first
    // connect plus 299 in the loop give the 300 link-ups and releases counted at the end.
    ASSERT_EQ(connect(rec, p.conn_string(), h, 4096, 60000), COMM_OK);
    for (int i = 1; i < rounds; ++i) {
        ASSERT_EQ(comm_disconnect(h), COMM_OK) << "round " << i;
        // No wait for RELEASED comes before this connect. If comm_disconnect returned with the
        // port still locked, the open would be refused as busy.
        ASSERT_EQ(connect(rec, p.conn_string(), h, 4096, 60000), COMM_OK) << "round " << i;
    }
    ASSERT_EQ(comm_disconnect(h), COMM_OK);
    ASSERT_TRUE(rec.wait_event(COMM_EV_RELEASED, rounds));
    auto ev = rec.snapshot();
    EXPECT_EQ(recorder::count_of(ev, COMM_EV_LINK_UP), size_t{rounds});
    EXPECT_EQ(recorder::count_of(ev, COMM_EV_RELEASED), size_t{rounds});
}

// Whatever else ends the connection meanwhile, every host disconnect returns with the port
// closed, the handle included that is already unknown by then.
TEST_F(serial, DisconnectReturnsWithThePortClosedWhateverElseEndsTheConnection) {
    auto disconnect = [](int32_t h, const pty &p) {
        // Two callers may race for the same handle, and the later one can find it already unknown.
        // Either answer is accepted, but in both cases the port must be free on return.
        const int32_t rc = comm_disconnect(h);
        EXPECT_TRUE(rc == COMM_OK || rc == COMM_ERR_HANDLE) << rc;
        EXPECT_TRUE(port_free(p)) << "disconnect returned " << rc;
    };
    // Each entry ends the connection in its own way. The function objects capture the helper above
    // by reference, so they are usable only within this test.
    struct race {
        const char *name;
        std::function<void(int32_t h, pty &p, recorder &r)> end;
    } races[] = {
        {"a second thread disconnects too",
         [&](int32_t h, pty &p, recorder &) {
             std::thread other([&] { disconnect(h, p); });
             disconnect(h, p);
             other.join();
         }},
        {"identification fails",
         [&](int32_t h, pty &p, recorder &r) {
             // A negative result from the event procedure makes the transport end the connection
             // by itself, so the disconnect below runs against a close that may already be under
             // way.
             r.react([](int32_t, int32_t code, const uint8_t *, int32_t) {
                 return code == COMM_EV_DATA ? -1 : 0;
             });
             p.send("x");
             disconnect(h, p);
         }},
        {"the transport shuts down",
         [&](int32_t h, pty &p, recorder &) {
             std::thread other([&] { disconnect(h, p); });
             EXPECT_EQ(comm_shut(), COMM_OK);
             other.join();
             // The following rounds need a running transport again.
             ASSERT_EQ(comm_init(), COMM_OK);
         }},
        {"the link was lost before",
         [](int32_t h, pty &p, recorder &r) {
             // Closing the master leaves no pty to probe, so this case checks the result code and
             // not the port; the negative master descriptor also skips the reconnect below.
             p.close_master();
             ASSERT_TRUE(r.wait_event(COMM_EV_LINK_DOWN));
             EXPECT_EQ(comm_disconnect(h), COMM_OK);
         }},
    };
    for (race &c : races) {
        SCOPED_TRACE(c.name);
        // The outcome of these races depends on timing, so each case is repeated with a new pty
        // and a new recorder to meet different interleavings.
        for (int round = 0; round < 20; ++round) {
            pty p;
            recorder &r = another_recorder();
            int32_t h = 0;
            ASSERT_EQ(connect(r, p.conn_string(), h, 4096, 60000), COMM_OK);
            c.end(h, p, r);
            EXPECT_EQ(comm_get_state(h), COMM_STATE_UNKNOWN);
            if (p.master >= 0) {
                int32_t again = 0;
                // Connecting again without waiting for RELEASED is the practical proof that the
                // port was left usable.
                ASSERT_EQ(connect(another_recorder(), p.conn_string(), again), COMM_OK);
                EXPECT_EQ(comm_disconnect(again), COMM_OK);
            }
            ASSERT_TRUE(r.wait_event(COMM_EV_RELEASED));
            // However many parties ended the connection, its release is reported once.
            EXPECT_EQ(recorder::count_of(r.snapshot(), COMM_EV_RELEASED), 1u);
        }
    }
}

// Inside an event procedure comm_disconnect only asks for the close: waiting there would wait
// for its own thread, or for an I/O thread that waits in turn.
TEST_F(serial, DisconnectInsideAnEventProcedureReturnsAtOnce) {
    struct {
        const char *name;
        std::vector<size_t> target; // connection i's DATA event disconnects connection target[i]
    } cases[] = {
        {"its own connection", {0}},
        {"each other's connection", {1, 0}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t n = c.target.size();
        std::vector<std::unique_ptr<pty>> ptys;
        std::vector<recorder *> recs;
        std::vector<int32_t> handles(n);
        // Connections are opened before the reactions are installed, because a reaction may need
        // the handle of a connection that comes later in the list.
        for (size_t i = 0; i < n; ++i) {
            ptys.push_back(std::make_unique<pty>());
            recs.push_back(&another_recorder());
            ASSERT_EQ(connect(*recs[i], ptys[i]->conn_string(), handles[i], 4096, 60000), COMM_OK);
        }
        // All event procedures disconnect at the same time, each before any returns.
        std::mutex mx;
        std::condition_variable cv;
        size_t inside = 0;
        std::vector<std::atomic<int32_t>> inner(n);
        for (size_t i = 0; i < n; ++i) {
            inner[i] = 1;
            // The target handle is copied when the reaction is installed. For {1, 0}, connection
            // 0's procedure disconnects connection 1 and the other way round, so two event
            // procedures are busy closing each other.
            recs[i]->react([&, i, target = handles[c.target[i]]](int32_t, int32_t code,
                                                                 const uint8_t *, int32_t) {
                if (code != COMM_EV_DATA)
                    return 0;
                {
                    std::unique_lock lk(mx);
                    ++inside;
                    cv.notify_all();
                    // The procedures meet here and go on only when all n are inside. The time
                    // limit keeps a failing test from hanging if one of them never gets its data.
                    cv.wait_for(lk, bound, [&] { return inside >= n; });
                }
                inner[i] = comm_disconnect(target);
                return 0;
            });
        }
        // Data is sent only once all reactions are in place; otherwise an early byte would be
        // consumed without a disconnect.
        for (auto &p : ptys)
            p->send("x");
        for (size_t i = 0; i < n; ++i) {
            ASSERT_TRUE(recs[i]->wait_event(COMM_EV_RELEASED)) << "connection " << i;
            EXPECT_EQ(inner[i].load(), COMM_OK) << "connection " << i;
            auto ev = recs[i]->snapshot(); // DATA is recorded once its procedure has returned
            ASSERT_GE(ev.size(), 2u);
            // The connection may be released only after its own procedure has returned, so DATA
            // comes directly before RELEASED, with nothing in between.
            EXPECT_EQ(ev[ev.size() - 2].code, COMM_EV_DATA);
            EXPECT_EQ(ev.back().code, COMM_EV_RELEASED);
        }
    }
}

// Root ignores file modes; without the overrides on this thread it meets them like anyone.
bool drop_file_overrides_on_this_thread() {
    if (geteuid() != 0)
        return true;
    // A pid of 0 means the calling thread. Version 3 of the interface spreads the capability bits
    // over two 32-bit words, which is why two data structures are passed.
    __user_cap_header_struct hdr{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &hdr, data) != 0)
        return false;
    // The capability number divided by 32 selects the word and the remainder the bit; these three
    // have the numbers 1, 2 and 3, so bits 1 to 3 of the first word are cleared. The raw system
    // call changes this thread only and leaves the rest of the process as it was.
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        data[cap / 32].effective &= ~(1u << (cap % 32));
    return syscall(SYS_capset, &hdr, data) == 0;
}

// A directory that lives as long as the object and is removed with its contents. The path is empty
// when creation failed, and the destructor then removes nothing.
struct temp_dir {
    std::string path;
    temp_dir() {
        char tmpl[] = "/tmp/tarvel-test-XXXXXX";
        path = mkdtemp(tmpl) ? tmpl : "";
    }
    ~temp_dir() {
        std::string cmd = "rm -rf '" + path + "'";
        if (!path.empty() && system(cmd.c_str()) != 0)
            ADD_FAILURE() << "cannot remove " << path;
    }
    std::string file(const char *name, mode_t mode) const {
        std::string f = path + "/" + name;
        FILE *out = fopen(f.c_str(), "w");
        if (out)
            fclose(out);
        // The mode is set after creation, since the one used by fopen is cut by the umask. This
        // also allows mode 0, which would make a later open for writing fail.
        chmod(f.c_str(), mode);
        return f;
    }
};

TEST_F(serial, OpenFailuresGiveTheirCodeAndLeaveNothingBehind) {
    pty p, held;
    temp_dir dir;
    const std::string plain = dir.file("plain", 0644);
    const std::string locked = dir.file("locked", 0);
    int32_t first = 0;
    ASSERT_EQ(connect(rec, held.conn_string(), first), COMM_OK);
    // Measured while the first connection is open, so its descriptors and threads are part of the
    // baseline and only leftovers of the failed opens show.
    const size_t fds = open_fds(), tasks = threads();

    // The first rows fail at the device: a missing path, things that are no terminal, and a port
    // the first connection holds. The others fail in the string itself: nine data bits, an
    // unsupported rate, port number 0 or none, an empty string and an unknown prefix.
    struct {
        std::string conn;
        int32_t expected;
    } cases[] = {
        {"TTY:/nonexistent/ttyX:115200,8,1,0,0", COMM_ERR_NO_DEVICE},
        {"TTY:" + plain + ":115200,8,1,0,0", COMM_ERR_NOT_A_PORT},
        {"TTY:" + dir.path + ":115200,8,1,0,0", COMM_ERR_NOT_A_PORT},
        {"TTY:/dev/null:115200,8,1,0,0", COMM_ERR_NOT_A_PORT}, // a device, not a terminal
        {held.conn_string(), COMM_ERR_BUSY},
        {p.conn_string("115200,9,1,0,0"), COMM_ERR_CONN_STR},
        {p.conn_string("115201,8,1,0,0"), COMM_ERR_CONN_STR},
        {"COM0:115200,8,1,0,0", COMM_ERR_CONN_STR},
        {"COM:115200,8,1,0,0", COMM_ERR_CONN_STR},
        {"", COMM_ERR_CONN_STR},
        {"SERIAL:/dev/ttyS0", COMM_ERR_CONN_STR},
    };
    recorder &r = another_recorder();
    for (auto &c : cases) {
        // A value the transport would not hand out; finding it unchanged shows that a failed
        // connect does not write to the handle.
        int32_t h = -7;
        EXPECT_EQ(connect(r, c.conn, h), c.expected) << c.conn;
        EXPECT_EQ(h, -7) << c.conn;
    }
    int32_t rc = 0;
    // A thread of its own, because the capabilities dropped there end with it and the rest of the
    // test keeps its rights.
    std::thread restricted([&] {
        if (!drop_file_overrides_on_this_thread()) {
            rc = -1;
            return;
        }
        int32_t h = 0;
        rc = connect(r, "TTY:" + locked + ":115200,8,1,0,0", h);
    });
    restricted.join();
    if (rc == -1)
        ADD_FAILURE() << "cannot drop file permission overrides";
    else
        EXPECT_EQ(rc, COMM_ERR_PERMISSION);

    int32_t h = 0;
    EXPECT_EQ(comm_connect(nullptr, p.conn_string().c_str(), recorder::proc, 64, 200, &r),
              COMM_ERR_CONN_STR);
    EXPECT_EQ(comm_connect(&h, p.conn_string().c_str(), nullptr, 64, 200, &r), COMM_ERR_CONN_STR);
    EXPECT_EQ(comm_connect(&h, nullptr, recorder::proc, 64, 200, &r), COMM_ERR_CONN_STR);
    // A block size of 0 and, in the next call, a tick period of 0 are refused like the null
    // pointers above, although the port itself could be opened.
    EXPECT_EQ(connect(r, p.conn_string(), h, 0, 200), COMM_ERR_CONN_STR);
    EXPECT_EQ(connect(r, p.conn_string(), h, 64, 0), COMM_ERR_CONN_STR);

    EXPECT_EQ(open_fds(), fds);
    EXPECT_EQ(threads(), tasks);
    EXPECT_TRUE(r.snapshot().empty()) << "no event after a failed connect";
}

TEST_F(serial, BluetoothWithoutAnAdapterIsUnsupported) {
    if (comm_bt_is_available())
        GTEST_SKIP() << "this machine has a Bluetooth adapter";
    int32_t h = 0;
    EXPECT_EQ(connect(rec, "BT:00:11:22:33:44:55,1,ffe050,1,1000", h), COMM_ERR_UNSUPPORTED);
    // A lambda without captures converts to the plain function pointer the call takes. The user
    // pointer may be null, since this callback does not use it.
    EXPECT_EQ(
        comm_bt_discover([](const char *, const char *, uint32_t, void *) {}, 0xFFE050, nullptr),
        COMM_ERR_UNSUPPORTED);
    int32_t found = -1;
    // The result is not checked; what counts is that the number of devices is written as 0 even
    // though no discovery was started.
    comm_bt_discover_wait(0, &found);
    EXPECT_EQ(found, 0);
    EXPECT_TRUE(rec.snapshot().empty());
}

TEST_F(serial, ShutReleasesEverythingAndTheTransportRestarts) {
    pty a, b, c;
    std::thread([] {}).join(); // sanitizer runtimes start a helper thread with the first one
    const size_t fds = open_fds(), tasks = threads();
    EXPECT_EQ(comm_init(), COMM_OK) << "a second start is harmless";
    pty *ptys[] = {&a, &b, &c};
    for (pty *p : ptys) {
        int32_t h = 0;
        ASSERT_EQ(connect(another_recorder(), p->conn_string(), h), COMM_OK);
    }
    // Open connections need at least one more thread, so the equal count after the shutdown means
    // something.
    EXPECT_GT(threads(), tasks);
    ASSERT_EQ(comm_shut(), COMM_OK);
    // No waiting here: comm_shut must have delivered RELEASED to the recorders before it returns,
    // as the last event and just once.
    for (recorder &r : extra) {
        auto ev = r.snapshot();
        ASSERT_FALSE(ev.empty());
        EXPECT_EQ(ev.back().code, COMM_EV_RELEASED);
        EXPECT_EQ(recorder::count_of(ev, COMM_EV_RELEASED), 1u);
    }
    EXPECT_EQ(threads(), tasks);
    EXPECT_EQ(open_fds(), fds);
    int32_t h = 0;
    // Once stopped, the transport refuses a connect with its own code, even for a port that exists
    // and is free.
    EXPECT_EQ(connect(rec, a.conn_string(), h), COMM_ERR_NOT_INIT);
    EXPECT_EQ(comm_shut(), COMM_OK) << "a second stop is harmless";

    ASSERT_EQ(comm_init(), COMM_OK);
    EXPECT_EQ(connect(rec, a.conn_string(), h), COMM_OK) << "the port was freed by the shutdown";
}

} // namespace

// SPDX-License-Identifier: MIT
// The link session on a socket pair, driven with a made-up clock: pacing, delays, stalled
// frames, unplugging and hang-ups.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "link_session.h"
#include "log_gen.h"
#include "mxx_frame.h"

using namespace vexsim;

namespace {

// A frame adds 13 bytes to its payload, so a bare request is 13 bytes long and an answer with 8
// bytes of payload is 21.
std::vector<uint8_t> make(uint16_t code, std::vector<uint8_t> payload = {}) {
    std::vector<uint8_t> f(payload.size() + 13);
    mxx::build_frame(f.data(), code, payload.data(), uint16_t(payload.size()), 800, 0);
    return f;
}

// Plays the host on one end of a socket pair while the session works on the other. The member
// order matters: resp is built on inst, and the session keeps a pointer to resp. The rig closes
// both descriptors itself.
struct pair_rig {
    instrument inst{{}, generate_log(1).log, 0};
    responder resp;
    int host = -1, dev = -1;
    std::optional<link_session> s;

    explicit pair_rig(fault_config f = {}, int baud = 0) : resp(inst, std::move(f)) {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        host = sv[0];
        dev = sv[1];
        // Without this, received() would block once the answers are drained, because its loop
        // stops only when read returns nothing.
        fcntl(host, F_SETFL, O_NONBLOCK);
        s.emplace(&resp, dev, link_kind::stream, baud, false, "test");
    }
    ~pair_rig() {
        // A test that has already closed the host end sets host to -1, so that it is not closed
        // twice.
        if (host >= 0)
            close(host);
        close(dev);
    }
    void send(const std::vector<uint8_t> &b) {
        ASSERT_EQ(write(host, b.data(), b.size()), ssize_t(b.size()));
    }
    std::vector<uint8_t> received() {
        std::vector<uint8_t> out;
        uint8_t buf[8192];
        ssize_t n;
        while ((n = read(host, buf, sizeof buf)) > 0)
            out.insert(out.end(), buf, buf + n);
        return out;
    }
    // Reports input as ready on each call, even when nothing was sent, so the session must cope
    // with an empty read.
    link_session::state step(int64_t now_us) { return s->step(POLLIN, now_us); }
};

} // namespace

TEST(SimLinkSession, PacesAtTheBaudRate) {
    pair_rig r({}, 9600); // 960 bytes per second
    r.send(make(8201));
    int64_t now = 0;
    std::vector<uint8_t> got;
    // No real time passes: each round sends what is due, collects it, then moves the clock forward
    // by exactly the wait the session asks for. The guard ends the loop if the answer never
    // completes.
    for (int guard = 0; guard < 10000 && got.size() < 332; ++guard) {
        r.step(now);
        auto chunk = r.received();
        got.insert(got.end(), chunk.begin(), chunk.end());
        if (got.size() == 332)
            break;
        int64_t w = r.s->wait_us(now);
        // A wait of 0 with bytes still queued would make a real event loop spin.
        ASSERT_GT(w, 0) << "output pending but nothing to wait for";
        now += w;
    }
    ASSERT_EQ(got.size(), 332u); // 319-byte parameter block + 13
    // The last byte may go once 331 bytes have had their time: 331 / 960 s.
    EXPECT_GE(now, 331 * 1000000LL / 960);
    // The bounds come to 344791 and 354166 microseconds, which leaves nine byte times of slack for
    // how the session rounds its waits.
    EXPECT_LE(now, 340 * 1000000LL / 960);
}

TEST(SimLinkSession, DelayedAnswerGoesOutOnTimeAndInOrder) {
    fault_config f;
    f.delay_cmd = {{8001, 1, 300}};
    pair_rig r(f);
    r.send(make(8001));
    r.step(0);
    EXPECT_TRUE(r.received().empty());
    // The 300 in the rule is in milliseconds, while the session counts in microseconds.
    EXPECT_EQ(r.s->wait_us(0), 300000);
    r.send(make(8007)); // must not overtake the delayed answer
    // At 100 ms the second request is read, but its answer has to wait behind the first.
    r.step(100000);
    EXPECT_TRUE(r.received().empty());
    r.step(300000);
    auto got = r.received();
    ASSERT_EQ(got.size(), 21u + 21u);
    EXPECT_EQ(mxx::get_u16(got.data() + 4), 9001);
    // The code sits at offset 4 of a frame, and the second frame starts at byte 21.
    EXPECT_EQ(mxx::get_u16(got.data() + 21 + 4), 9007);
}

TEST(SimLinkSession, StalledFrameIsDroppedAfterAQuietSecond) {
    pair_rig r;
    auto liar = make(8001);
    mxx::put_u16(liar.data() + 6, 9000); // announces far more than follows
    liar[11] = 0;
    // Byte 11 is the XOR of the 11 bytes before it. It is worked out again after the length was
    // changed, so that the header still passes and the session really waits for 9000 bytes.
    liar[11] = mxx::xor_bytes(liar.data(), 11);
    // Drops the last of the 13 bytes, leaving the bare header. The good request then follows at
    // once and looks like the start of the announced payload.
    liar.resize(12);
    auto good = make(8007);
    liar.insert(liar.end(), good.begin(), good.end());
    r.send(liar);
    r.step(0);
    EXPECT_TRUE(r.received().empty());
    EXPECT_EQ(r.s->wait_us(0), 1000000);
    // No input is reported, only the passing of time. The session must give up the false header
    // and search the bytes behind it again, or the good request would be lost with it.
    r.s->step(0, 1000000);
    auto got = r.received();
    ASSERT_EQ(got.size(), 21u);
    EXPECT_EQ(mxx::get_u16(got.data() + 4), 9007);
}

TEST(SimLinkSession, UnplugsAfterTheAnswerAndNoticesAClosedPeer) {
    fault_config f;
    f.unplug_after = 2;
    pair_rig r(f);
    r.send(make(8007));
    EXPECT_EQ(r.step(0), link_session::state::open);
    // The request behind the unplugging one comes in the same read; it is not answered.
    auto two = make(8001);
    auto more = make(8002);
    two.insert(two.end(), more.begin(), more.end());
    r.send(two);
    EXPECT_EQ(r.step(1), link_session::state::unplug);
    // The first answer was not collected earlier, so both answers of 21 bytes are read here. An
    // answer to 8002 would have added 37.
    EXPECT_EQ(r.received().size(), 42u);
    EXPECT_EQ(r.resp.requests(), 2u);

    pair_rig gone;
    close(gone.host);
    gone.host = -1;
    EXPECT_EQ(gone.step(0), link_session::state::closed);
}

TEST(SimLinkSession, HostThatNeverReadsDoesNotGrowTheQueueForever) {
    pair_rig r;
    int sz = 1 << 20;
    // A larger send buffer lets many requests pile up while the host reads nothing.
    setsockopt(r.host, SOL_SOCKET, SO_SNDBUF, &sz, sizeof sz);
    auto req = make(8213); // 1060-byte screen answers
    for (int round = 0; round < 200; ++round) {
        for (int k = 0; k < 400; ++k)
            if (write(r.host, req.data(), req.size()) < 0)
                break;
        r.s->step(POLLIN, round);
    }
    // Answering all 80000 possible requests would queue about 85 MB. The queue may pass 1 MiB, but
    // must stop growing before 2 MiB.
    EXPECT_GT(r.s->queued(), 1u << 20);
    EXPECT_LT(r.s->queued(), 2u << 20);
}

TEST(SimLinkSession, PtyClientGoingAwayIsNotAnEnd) {
    int m = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(m, 0);
    ASSERT_EQ(grantpt(m), 0);
    ASSERT_EQ(unlockpt(m), 0);
    instrument inst({}, {}, 0);
    responder resp(inst, {});
    link_session s(&resp, m, link_kind::pty, 0, false, "pty");
    close(open(ptsname(m), O_RDWR | O_NOCTTY)); // a client came and went
    pollfd p{s.poll_fd(0), s.poll_events(0), 0};
    ASSERT_EQ(poll(&p, 1, 1000), 1);
    EXPECT_EQ(s.step(p.revents, 0), link_session::state::open);
    EXPECT_GT(s.wait_us(0), 0) << "a hung-up pty is left alone for a moment, not polled hot";
    // poll skips entries with a negative descriptor, so the hang-up cannot wake the loop during
    // the pause.
    EXPECT_LT(s.poll_fd(0), 0);

    int slave = open(ptsname(m), O_RDWR | O_NOCTTY); // the next client is served
    termios t{};
    tcgetattr(slave, &t);
    // Raw mode keeps the terminal layer from holding input back until a newline, echoing it or
    // changing bytes of the binary frames.
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    auto req = make(8007);
    ASSERT_EQ(write(slave, req.data(), req.size()), 13);
    // The client wrote during the pause. Moving the clock to its end makes the session offer its
    // descriptor for polling again.
    int64_t later = s.wait_us(0);
    p = {s.poll_fd(later), s.poll_events(later), 0};
    ASSERT_EQ(poll(&p, 1, 1000), 1);
    EXPECT_EQ(s.step(p.revents, later), link_session::state::open);
    uint8_t buf[64];
    pollfd q{slave, POLLIN, 0};
    ASSERT_EQ(poll(&q, 1, 1000), 1);
    EXPECT_EQ(read(slave, buf, sizeof buf), 21);
    close(slave);
    close(m);
}

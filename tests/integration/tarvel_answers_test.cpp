// SPDX-License-Identifier: MIT
// Answer buffers: registration, filling, reporting once, and the serialisation of commands
// on one connection.
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <fstream>
#include <future>
#include <thread>
#include <tuple>

#include "tarvel_test_support.h"

using namespace tarvel_test;

namespace {

// Real size of each test buffer. Tests often register fewer bytes than this, which leaves a tail
// where a write past the registered size can be seen.
constexpr int32_t buf_size = 32;

// Three answer buffers filled with '#', a character that no test frame contains, so a changed byte
// is proof of a write.
struct buffers {
    std::array<std::array<char, buf_size>, 3> b;
    buffers() {
        for (auto &x : b)
            x.fill('#');
    }
    // Takes n bytes by length, not up to a terminator, because frames are stored without one. n
    // must not exceed buf_size.
    std::string head(int i, int32_t n) const { return std::string(b[i].data(), n); }
    // With n = 0 it checks that the whole buffer was left alone.
    bool untouched_from(int i, int32_t n) const {
        for (int32_t k = n; k < buf_size; ++k)
            if (b[i][k] != '#')
                return false;
        return true;
    }
};

// True while the thread is inside a futex wait, where a sleeping answer waiter is.
bool sleeps_in_futex(pid_t tid) {
    // The kernel puts the number of the current system call first in this file. For a thread that
    // is running it writes a word instead, so reading a number fails and the answer is false, as
    // it is when the file cannot be opened.
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    return in >> number && number == SYS_futex;
}

// Polls every millisecond. The condition is tried before the deadline, so one that already holds
// succeeds without a sleep.
bool eventually(const std::function<bool()> &done) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Each test starts with an open connection over a pseudo-terminal: p is the instrument's side, h
// the handle of the library's side, and rec receives the events.
class answers : public transport {
protected:
    void SetUp() override {
        transport::SetUp();
        ASSERT_EQ(connect(rec, p.conn_string(), h), COMM_OK);
    }
    // Slot i pairs a code and a size with bufs.b[i]; {0, 0} leaves a slot unused. The library
    // writes into bufs later, so it must outlive the registration.
    int32_t hook(buffers &bufs, const std::array<std::pair<uint32_t, int32_t>, 3> &slots) {
        return comm_hook_response(h, slots[0].first, bufs.b[0].data(), slots[0].second,
                                  slots[1].first, bufs.b[1].data(), slots[1].second, slots[2].first,
                                  bufs.b[2].data(), slots[2].second);
    }
    // Passes the exact length without a terminator and returns the result code, since some tests
    // expect a failure.
    int32_t fill(uint32_t code, const std::string &frame) {
        return comm_fill_rsp_buff(h, code, frame.data(), static_cast<int32_t>(frame.size()));
    }

    pty p;
    int32_t h = 0;
};

TEST_F(answers, FramesAreStoredWholeOnceAndReportedOnce) {
    struct fill_op {
        uint32_t code;
        std::string frame;
    };
    // Expected frames are listed by slot, not by order of filling. The last case guards against
    // cutting codes to 16 bits: 70001 - 65536 = 4465, so a cut code would let the 4465 frame
    // match.
    struct {
        const char *name;
        std::array<std::pair<uint32_t, int32_t>, 3> slots;
        std::vector<fill_op> fills;
        std::array<std::string, 3> expected; // "" = nothing reported for that slot
    } cases[] = {
        {"three buffers",
         {{{9001, 16}, {0x3002, 8}, {0x3001, 8}}},
         {{9001, "answer"}, {0x3001, "resend"}},
         {"answer", "", "resend"}},
        {"exact fit", {{{9001, 5}, {0, 0}, {0, 0}}}, {{9001, "abcde"}}, {"abcde", "", ""}},
        {"too long is dropped, not cut", {{{9001, 4}, {0, 0}, {0, 0}}}, {{9001, "toolong"}}, {}},
        {"unregistered code is ignored",
         {{{9001, 16}, {0x3002, 8}, {0x3001, 8}}},
         {{1234, "other"}, {9002, "near"}},
         {}},
        {"first unreported frame is kept",
         {{{9001, 16}, {0, 0}, {0, 0}}},
         {{9001, "first"}, {9001, "second"}},
         {"first", "", ""}},
        {"answer code above 16 bits",
         {{{70001, 16}, {0, 0}, {0, 0}}},
         {{70001, "wide"}, {4465, "cut"}},
         {"wide", "", ""}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        buffers bufs;
        ASSERT_EQ(hook(bufs, c.slots), COMM_OK);
        for (auto &f : c.fills)
            EXPECT_EQ(fill(f.code, f.frame), COMM_OK);
        // Starting at -1 shows that the lengths are written even when the wait times out, where 0
        // is expected.
        int32_t len[3] = {-1, -1, -1};
        const bool any = !c.expected[0].empty() || !c.expected[1].empty() || !c.expected[2].empty();
        // The fills came first, so an expected frame is reported without using up the 1000 ms.
        // Where nothing is expected the timeout is spent in full, hence only 20 ms.
        EXPECT_EQ(comm_wait_response(h, &len[0], &len[1], &len[2], any ? 1000 : 20),
                  any ? COMM_OK : COMM_ERR_TIMEOUT);
        for (int i = 0; i < 3; ++i) {
            const auto n = static_cast<int32_t>(c.expected[i].size());
            EXPECT_EQ(len[i], n) << "slot " << i;
            EXPECT_EQ(bufs.head(i, n), c.expected[i]);
            // Catches an added terminator as well as part of a dropped frame.
            EXPECT_TRUE(bufs.untouched_from(i, n)) << "slot " << i;
        }
        EXPECT_EQ(comm_wait_response(h, &len[0], &len[1], &len[2], 20), COMM_ERR_TIMEOUT);
        EXPECT_EQ(len[0] + len[1] + len[2], 0) << "a frame is reported once";
        // Needed before the next case: a second hook from the same thread would return
        // COMM_ERR_BUSY.
        EXPECT_EQ(comm_unhook_response(h), COMM_OK);
    }
}

TEST_F(answers, FramesFromTheEventProcedureReachAWaitingCommand) {
    rec.react([](int32_t handle, int32_t code, const uint8_t *data, int32_t len) {
        if (code == COMM_EV_DATA)
            comm_fill_rsp_buff(handle, 9001, data, len);
        return 0;
    });
    buffers bufs;
    // Registered before the command is written, so that an answer cannot arrive before there is a
    // buffer for it.
    ASSERT_EQ(hook(bufs, {{{9001, buf_size}, {0x3002, 8}, {0x3001, 8}}}), COMM_OK);
    ASSERT_EQ(comm_write(h, "cmd", 3, 0, 1000), COMM_OK);
    ASSERT_EQ(p.receive(3), "cmd");
    auto waiter = std::async(std::launch::async, [&] {
        std::array<int32_t, 3> len{};
        // The timeout is a full minute, so that a return within the bound comes from the frame.
        int32_t rc = comm_wait_response(h, &len[0], &len[1], &len[2], 60000);
        return std::make_pair(rc, len);
    });
    p.send("R");
    ASSERT_EQ(waiter.wait_for(bound), std::future_status::ready) << "returns when a frame arrives";
    auto [rc, len] = waiter.get();
    EXPECT_EQ(rc, COMM_OK);
    EXPECT_EQ(len, (std::array<int32_t, 3>{1, 0, 0}));
    EXPECT_EQ(bufs.head(0, 1), "R");
}

// The engine fills under its own lock: a waiter woken inside the event call would at once block
// on that lock. It wakes once the call has returned, with every frame the call handed over.
TEST_F(answers, AWaiterWakesOnceTheEventCallHasEndedWithAllItsFrames) {
    std::atomic<bool> call_ended{false};
    rec.react([&](int32_t handle, int32_t code, const uint8_t *, int32_t) {
        if (code != COMM_EV_DATA)
            return 0;
        comm_fill_rsp_buff(handle, 9001, "answer", 6);
        std::this_thread::sleep_for(50ms); // a waiter woken by the fill would return meanwhile
        comm_fill_rsp_buff(handle, 0x3001, "resend", 6);
        // Set last, after both fills. A waiter released during the sleep would read false here and
        // report the lengths 6, 0, 0.
        call_ended = true;
        return 0;
    });
    buffers bufs;
    ASSERT_EQ(hook(bufs, {{{9001, buf_size}, {0x3002, 8}, {0x3001, 8}}}), COMM_OK);
    std::atomic<pid_t> waiter_tid{0};
    auto waiter = std::async(std::launch::async, [&] {
        // Publishes the kernel's thread id, which /proc needs; 0 means the thread has not got this
        // far.
        waiter_tid = gettid();
        std::array<int32_t, 3> len{};
        int32_t rc = comm_wait_response(h, &len[0], &len[1], &len[2], 60000);
        return std::make_tuple(rc, len, call_ended.load());
    });
    // A waiter that comes only after the first frame takes it without sleeping: that is no wake.
    ASSERT_TRUE(eventually([&] { return waiter_tid != 0 && sleeps_in_futex(waiter_tid); }));
    p.send("R");
    ASSERT_EQ(waiter.wait_for(bound), std::future_status::ready) << "returns when a frame arrives";
    auto [rc, len, ended] = waiter.get();
    EXPECT_EQ(rc, COMM_OK);
    EXPECT_TRUE(ended) << "woken before the event call returned";
    EXPECT_EQ(len, (std::array<int32_t, 3>{6, 0, 6})) << "both frames in one wake";
    EXPECT_EQ(comm_unhook_response(h), COMM_OK);
}

// The caller reads a reported frame after its wait returned: a second frame of that code must
// not be copied over it meanwhile, nor be lost.
TEST_F(answers, AReportedBufferIsTheCallersUntilItsNextWait) {
    buffers bufs;
    ASSERT_EQ(hook(bufs, {{{9001, 16}, {0x3002, 8}, {0x3001, 8}}}), COMM_OK);
    int32_t len[3] = {};
    // Once the wait below reports this frame, buffer 2 is lent to the caller, and the next two
    // fills of 0x3001 may not touch it.
    EXPECT_EQ(fill(0x3001, "resend"), COMM_OK);
    EXPECT_EQ(comm_wait_response(h, &len[0], &len[1], &len[2], 1000), COMM_OK);
    EXPECT_EQ(fill(0x3001, "again!"), COMM_OK);
    EXPECT_EQ(fill(0x3001, "third!"), COMM_OK);
    EXPECT_EQ(fill(9001, "answer"), COMM_OK); // a buffer not lent takes its frame at once
    EXPECT_EQ(bufs.head(2, 6), "resend");
    EXPECT_EQ(bufs.head(0, 6), "answer");

    // This wait ends the loan: the held "again!" is copied in and reported together with "answer".
    // "third!" is not kept, so the wait after it times out.
    EXPECT_EQ(comm_wait_response(h, &len[0], &len[1], &len[2], 1000), COMM_OK);
    EXPECT_EQ(len[0], 6);
    EXPECT_EQ(len[2], 6);
    EXPECT_EQ(bufs.head(2, 6), "again!"); // the first of the held frames
    EXPECT_EQ(comm_wait_response(h, &len[0], &len[1], &len[2], 20), COMM_ERR_TIMEOUT);
    EXPECT_EQ(comm_unhook_response(h), COMM_OK);
}

TEST_F(answers, NothingIsWrittenAfterUnhook) {
    buffers bufs;
    ASSERT_EQ(hook(bufs, {{{9001, 16}, {0, 0}, {0, 0}}}), COMM_OK);
    ASSERT_EQ(comm_unhook_response(h), COMM_OK);
    // COMM_OK does not mean stored: a frame nobody registered for is ignored without an error.
    EXPECT_EQ(fill(9001, "late"), COMM_OK);
    EXPECT_TRUE(bufs.untouched_from(0, 0));
}

TEST_F(answers, ASecondRegistrationWaitsForTheFirst) {
    buffers first, second;
    ASSERT_EQ(hook(first, {{{9001, 16}, {0, 0}, {0, 0}}}), COMM_OK);
    EXPECT_EQ(hook(second, {{{9002, 16}, {0, 0}, {0, 0}}}), COMM_ERR_BUSY)
        << "the same thread would wait for itself";
    std::atomic<bool> hooked{false};
    auto other = std::async(std::launch::async, [&] {
        int32_t rc = hook(second, {{{9002, 16}, {0, 0}, {0, 0}}});
        hooked = true;
        return rc;
    });
    // Still blocked after 100 ms, so the second registration is waiting and was not refused as it
    // was on this thread.
    EXPECT_EQ(other.wait_for(100ms), std::future_status::timeout);
    EXPECT_FALSE(hooked.load());
    EXPECT_EQ(fill(9001, "mine"), COMM_OK);
    ASSERT_EQ(comm_unhook_response(h), COMM_OK);
    ASSERT_EQ(other.wait_for(bound), std::future_status::ready);
    EXPECT_EQ(other.get(), COMM_OK);
    // Code 9001 belonged to the first registration, so this frame goes nowhere and first must
    // still hold "mine".
    EXPECT_EQ(fill(9001, "gone"), COMM_OK);
    EXPECT_EQ(fill(9002, "theirs"), COMM_OK);
    int32_t len[3];
    // Waits on a registration that the other thread made: waiting, like the unhook below, is not
    // tied to the registering thread.
    EXPECT_EQ(comm_wait_response(h, &len[0], &len[1], &len[2], 1000), COMM_OK);
    EXPECT_EQ(len[0], 6) << "the second registration sees only its own frames";
    EXPECT_EQ(first.head(0, 4), "mine");
    EXPECT_TRUE(first.untouched_from(0, 4));
    EXPECT_EQ(comm_unhook_response(h), COMM_OK);
}

TEST_F(answers, WaitersWakeWhenTheLinkOrTheConnectionGoes) {
    buffers bufs;
    ASSERT_EQ(hook(bufs, {{{9001, 16}, {0, 0}, {0, 0}}}), COMM_OK);
    auto waiter = std::async(std::launch::async, [&] {
        int32_t len[3] = {-1, -1, -1};
        int32_t rc = comm_wait_response(h, &len[0], &len[1], &len[2], 60000);
        return rc == COMM_ERR_LINK_DOWN && len[0] == 0 && len[1] == 0 && len[2] == 0;
    });
    // Its buffers may be local because this registration is expected to fail. If the thread starts
    // only after the disconnect, the result is the same COMM_ERR_HANDLE.
    auto blocked_hook = std::async(std::launch::async, [&] {
        buffers other;
        return hook(other, {{{9002, 16}, {0, 0}, {0, 0}}});
    });
    // Two steps wake two waiters: losing the link ends the wait for an answer, and the disconnect
    // below ends the blocked registration.
    p.close_master();
    ASSERT_EQ(waiter.wait_for(bound), std::future_status::ready);
    EXPECT_TRUE(waiter.get());
    ASSERT_EQ(comm_disconnect(h), COMM_OK);
    ASSERT_EQ(blocked_hook.wait_for(bound), std::future_status::ready);
    EXPECT_EQ(blocked_hook.get(), COMM_ERR_HANDLE);
    // The calls below need a handle that is completely gone, so the release event is awaited
    // first.
    ASSERT_TRUE(rec.wait_event(COMM_EV_RELEASED));

    int32_t len[3] = {-1, -1, -1};
    EXPECT_EQ(comm_wait_response(h, &len[0], &len[1], &len[2], 1000), COMM_ERR_HANDLE);
    EXPECT_EQ(len[0] + len[1] + len[2], 0) << "lengths are written on failure too";
    EXPECT_EQ(hook(bufs, {{{9001, 16}, {0, 0}, {0, 0}}}), COMM_ERR_HANDLE);
    EXPECT_EQ(fill(9001, "x"), COMM_ERR_HANDLE);
    EXPECT_TRUE(bufs.untouched_from(0, 0));
}

TEST_F(answers, BadRegistrationsAreRefused) {
    char buf[8];
    // A null buffer, a size of 0 and a negative size are each refused with the same code. The
    // unknown handle is tried with valid arguments, so only the handle can be the cause.
    EXPECT_EQ(comm_hook_response(h, 9001, nullptr, 8, 0, nullptr, 0, 0, nullptr, 0),
              COMM_ERR_CONN_STR);
    EXPECT_EQ(comm_hook_response(h, 9001, buf, 0, 0, nullptr, 0, 0, nullptr, 0), COMM_ERR_CONN_STR);
    EXPECT_EQ(comm_hook_response(h, 9001, buf, -8, 0, nullptr, 0, 0, nullptr, 0),
              COMM_ERR_CONN_STR);
    EXPECT_EQ(comm_hook_response(h + 1000, 9001, buf, 8, 0, nullptr, 0, 0, nullptr, 0),
              COMM_ERR_HANDLE);
    // Nothing is registered at this point, so bad fill arguments are refused even when no buffer
    // could take the frame.
    EXPECT_EQ(comm_fill_rsp_buff(h, 9001, nullptr, 4), COMM_ERR_CONN_STR);
    EXPECT_EQ(comm_fill_rsp_buff(h, 9001, buf, -1), COMM_ERR_CONN_STR);
}

} // namespace

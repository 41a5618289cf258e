// SPDX-License-Identifier: MIT
// Identification signal and the event procedure's result: when a connection counts as
// identified, and how a failed identification closes it.
#include <future>
#include <thread>

#include "tarvel_test_support.h"

using namespace tarvel_test;

namespace {

// Drives single connections over ptys and checks how comm_signal_connected, the event procedure's
// return value and comm_wait_connected act together. A recorder's reaction plays the engine: it
// signals from inside a DATA or TICK event, and its result then settles whether the connection
// becomes CONNECTED or is closed and released. The last test sets no reaction and ends its waits
// by time-out, disconnect, an outside signal and link loss.
class ident : public transport {};

TEST_F(ident, SignalInsideAnEventTakesEffectWithItsResult) {
    struct {
        const char *name;
        int32_t result;         // returned by the DATA event that signals
        int32_t expected_state; // after the signalling event
    } cases[] = {
        {"identified", 0, COMM_STATE_CONNECTED},
        {"failed", -1, COMM_STATE_UNKNOWN},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        pty p;
        recorder &r = another_recorder();
        std::atomic<int32_t> state_inside{-1};
        r.react([&](int32_t h, int32_t code, const uint8_t *, int32_t) {
            if (code != COMM_EV_DATA)
                return 0;
            // The signal is given in both cases, so the result alone makes the difference: 0 leads
            // to CONNECTED, -1 to a release.
            comm_signal_connected(h);
            state_inside = comm_get_state(h); // not yet: the result decides
            return c.result;
        });
        int32_t h = 0;
        ASSERT_EQ(connect(r, p.conn_string(), h), COMM_OK);
        // Started before the byte goes out, so the wait can already be pending when the DATA event
        // settles the outcome.
        auto waiter = std::async(std::launch::async, [&] { return comm_wait_connected(h, 60000); });
        p.send("!");
        ASSERT_EQ(waiter.wait_for(bound), std::future_status::ready);
        const int32_t waited = waiter.get();
        if (c.result == 0) {
            EXPECT_EQ(waited, COMM_OK);
        } else {
            EXPECT_NE(waited, COMM_OK);
            EXPECT_NE(waited, COMM_ERR_TIMEOUT) << "a failure must not wait for the time-out";
        }
        EXPECT_EQ(state_inside.load(), COMM_STATE_UP);
        if (c.result == 0) {
            EXPECT_EQ(comm_get_state(h), c.expected_state);
            EXPECT_EQ(comm_wait_connected(h, 0), COMM_OK);
        } else {
            // A failed connection's handle is expected to be unknown once it is released, so the
            // state is read after that event and not straight after the wait.
            ASSERT_TRUE(r.wait_event(COMM_EV_RELEASED));
            EXPECT_EQ(comm_get_state(h), c.expected_state);
            EXPECT_NE(comm_wait_connected(h, 0), COMM_OK);
        }
    }
}

TEST_F(ident, MinusOneFromATickClosesAndReleasesTheConnection) {
    pty p;
    int ticks = 0;
    rec.react([&](int32_t h, int32_t code, const uint8_t *, int32_t) {
        // The short circuit counts TICK events alone: ticks 1 and 2 return 0, tick 3 signals and
        // returns -1.
        if (code != COMM_EV_TICK || ++ticks < 3)
            return 0;
        comm_signal_connected(h); // as the engine does once identification has failed
        return -1;
    });
    int32_t h = 0;
    ASSERT_EQ(connect(rec, p.conn_string(), h, 4096, 10), COMM_OK);
    ASSERT_TRUE(rec.wait_event(COMM_EV_RELEASED));
    auto ev = rec.snapshot();
    EXPECT_EQ(ev.back().code, COMM_EV_RELEASED);
    EXPECT_EQ(recorder::count_of(ev, COMM_EV_TICK), 3u) << "nothing after the failing tick";
    EXPECT_EQ(recorder::count_of(ev, COMM_EV_LINK_DOWN), 0u);
    EXPECT_EQ(comm_get_state(h), COMM_STATE_UNKNOWN);
    // A released handle gives a handle error here, not a time-out.
    EXPECT_EQ(comm_wait_connected(h, 1000), COMM_ERR_HANDLE);

    int32_t again = 0;
    EXPECT_EQ(connect(another_recorder(), p.conn_string(), again), COMM_OK)
        << "the port was closed, not leaked";
    EXPECT_GT(again, h) << "handles are never reused";
}

TEST_F(ident, WaitingEndsWithTheSignalTheTimeOutOrTheConnection) {
    pty p;
    int32_t h = 0;
    ASSERT_EQ(connect(rec, p.conn_string(), h), COMM_OK);
    EXPECT_EQ(comm_wait_connected(h, 50), COMM_ERR_TIMEOUT);
    EXPECT_EQ(comm_wait_connected(h + 1000, 50), COMM_ERR_HANDLE);

    auto waiter = std::async(std::launch::async, [&] { return comm_wait_connected(h, 60000); });
    // The waiter may or may not have entered its wait by now, so the check below accepts any
    // result but COMM_OK.
    ASSERT_EQ(comm_disconnect(h), COMM_OK);
    ASSERT_EQ(waiter.wait_for(bound), std::future_status::ready);
    EXPECT_NE(waiter.get(), COMM_OK);
    EXPECT_NE(comm_wait_connected(h, 0), COMM_OK);

    pty q;
    recorder &r = another_recorder();
    ASSERT_EQ(connect(r, q.conn_string(), h), COMM_OK);
    EXPECT_EQ(comm_signal_connected(h), COMM_OK) << "outside an event call a signal is success";
    EXPECT_EQ(comm_wait_connected(h, 1000), COMM_OK);
    EXPECT_EQ(comm_get_state(h), COMM_STATE_CONNECTED);
    q.close_master();
    ASSERT_TRUE(r.wait_event(COMM_EV_LINK_DOWN));
    // Link loss outranks the earlier signal: the same wait that gave COMM_OK above now reports the
    // lost link.
    EXPECT_EQ(comm_wait_connected(h, 1000), COMM_ERR_LINK_DOWN);
    EXPECT_EQ(comm_signal_connected(h + 1000), COMM_ERR_HANDLE);
}

} // namespace

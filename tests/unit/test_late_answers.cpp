// SPDX-License-Identifier: MIT
// Late replies: a reply to an earlier write is never taken by a later command, a lost one costs
// one wait, and the lifetime of a context that a walk holds while its connection is released.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "command_test_support.h"
#include "conn_block.h"
#include "fake_tarvel.h"

namespace {

using namespace command_test;
using namespace std::chrono_literals;

constexpr uint16_t read_cmd = 8211;
constexpr int32_t timeout_ms = 100; // a reply may then come up to 300 ms after its write

Bytes read_answer(uint8_t first) { return fake::make_frame(read_cmd + 1000, {first, 2, 3}); }

// Positions of the calls of one name in the order of all calls.
std::vector<size_t> positions(const std::string &name) {
    const auto all = fake::names();
    std::vector<size_t> at;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] == name) at.push_back(i);
    return at;
}

class LateAnswers : public Connected {
protected:
    void SetUp() override {
        Connected::SetUp();
        MXX_set_cmd_num_try(h, 3);
    }
    void TearDown() override {
        if (late.joinable()) late.join();
        Connected::TearDown();
    }

    int32_t read(Bytes &out) {
        out.assign(3, 0);
        return MXX_send_cmd(h, read_cmd, nullptr, 0, out.data(), 3, nullptr, nullptr, nullptr,
                            timeout_ms, 1);
    }
    bool owes() {
        mxx::conn_block *b = mxx::block_of(ctx());
        std::lock_guard lk(b->replies_mx);
        return b->replies.owed_until(mxx::clock::now()).has_value();
    }

    std::thread late;
};

// The first command's first attempt is answered only in its second attempt's wait; the reply
// to that second write follows later. The second command must not be written before it came.
TEST_F(LateAnswers, ReplyToAnEarlierWriteIsDrainedBeforeTheNextCommandWrites) {
    std::atomic<bool> second_reply_sent{false}, second_reply_in{false};
    bool drained_before_write = false;
    fake::on_write([&](int32_t hh, const Bytes &, int n) {
        if (n == 2) {
            fake::data(hh, read_answer(1));
            late = std::thread([&, hh] {
                std::this_thread::sleep_for(20ms);
                second_reply_sent = true;
                fake::data(hh, read_answer(1));
                second_reply_in = true;
            });
        } else if (n == 3) {
            drained_before_write = second_reply_sent;
            // The engine's event calls for one connection never overlap.
            while (!second_reply_in) std::this_thread::sleep_for(1ms);
            fake::data(hh, read_answer(7));
        }
    });
    Bytes out;
    EXPECT_EQ(read(out), 0);
    EXPECT_EQ(out, (Bytes{1, 2, 3}));
    EXPECT_TRUE(owes());

    EXPECT_EQ(read(out), 0);
    EXPECT_EQ(out, (Bytes{7, 2, 3}));
    EXPECT_TRUE(drained_before_write);
    EXPECT_FALSE(owes());
    // The late reply was handed over while nobody was registered for it.
    const auto writes = positions("comm_write");
    const auto fills = positions("comm_fill_rsp_buff");
    const auto hooks = positions("comm_hook_response");
    ASSERT_EQ(writes.size(), 3u);
    ASSERT_EQ(fills.size(), 3u);
    ASSERT_EQ(hooks.size(), 2u);
    EXPECT_LT(fills[1], hooks[1]);
    EXPECT_LT(hooks[1], writes[2]);
}

TEST_F(LateAnswers, LostReplyCostsOneWaitOnce) {
    fake::on_write([&](int32_t hh, const Bytes &, int n) {
        if (n == 2) fake::data(hh, read_answer(1)); // the reply to write 1 or 2; the other is lost
        if (n >= 3) fake::data(hh, read_answer(uint8_t(n)));
    });
    Bytes out;
    EXPECT_EQ(read(out), 0);
    EXPECT_TRUE(owes());
    EXPECT_EQ(read(out), 0); // written once its window is over
    EXPECT_EQ(out, (Bytes{3, 2, 3}));
    EXPECT_FALSE(owes()); // nothing left to wait for: the next command writes at once
    EXPECT_EQ(read(out), 0);
    EXPECT_EQ(out, (Bytes{4, 2, 3}));
    EXPECT_EQ(fake::count("comm_write"), 4u);
}

TEST_F(LateAnswers, NoticesAreRepliesAndAnAnsweredCommandOwesNothing) {
    fake::on_write([&](int32_t hh, const Bytes &, int n) {
        fake::data(hh, n == 1 ? fake::make_frame(MXX_CODE_RESEND) : read_answer(uint8_t(n)));
    });
    Bytes out;
    EXPECT_EQ(read(out), 0);
    EXPECT_EQ(out, (Bytes{2, 2, 3}));
    EXPECT_FALSE(owes());

    fake::on_write([&](int32_t hh, const Bytes &, int) {
        fake::data(hh, fake::make_frame(MXX_CODE_REJECT));
    });
    EXPECT_EQ(read(out), 1);
    EXPECT_FALSE(owes());
}

TEST_F(LateAnswers, UnawaitedWriteOwesItsReplyUntilItComes) {
    EXPECT_EQ(M21_probe(h, 0), 0);
    EXPECT_TRUE(owes());
    fake::data(h, fake::make_frame(9007, text_bytes("A1234567")));
    EXPECT_FALSE(owes());
}

TEST_F(LateAnswers, EveryAttemptAnsweredWithAResendNoticeIsNoAnswer) {
    fake::on_write([&](int32_t hh, const Bytes &, int) {
        fake::data(hh, fake::make_frame(MXX_CODE_RESEND));
    });
    Bytes out;
    EXPECT_EQ(read(out), 255);
    EXPECT_EQ(out, Bytes(3, 0));
    EXPECT_EQ(fake::count("comm_write"), 3u);
}

// ---- Context lifetime ---------------------------------------------------------------------

int released_calls = 0;
void count_release(int32_t, MXX_conn_ctx *, void *) { ++released_calls; }

// The transport releases the connection on its own thread right after a walk was handed its
// context: the walk still writes into it, so it must not be freed until the walk is done.
TEST(ContextLife, ReleasedWhileAWalkHoldsItIsFreedAfterTheWalk) {
    fake::reset();
    released_calls = 0;
    int32_t h = -1;
    ASSERT_EQ(MXX_connect("TCP:x:1", &h, nullptr, nullptr, count_release, nullptr, nullptr,
                          nullptr),
              0);
    std::thread releaser;
    std::atomic<bool> release_returned{false};
    fake::on_get_data([&](int32_t) {
        if (releaser.joinable()) return;
        releaser = std::thread([&] {
            fake::release(h);
            release_returned = true;
        });
        // Give the release every chance to finish inside the walk.
        for (int i = 0; i < 50 && !release_returned; ++i) std::this_thread::sleep_for(2ms);
    });
    MXX_set_cmd_num_try(h, 3);
    releaser.join();
    EXPECT_EQ(released_calls, 1);
    fake::reset();
}

TEST(ContextLife, ConcurrentRegistrationsAreAllKept) {
    fake::reset();
    int32_t h = -1;
    ASSERT_EQ(MXX_connect("TCP:x:1", &h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    constexpr int threads = 4, each = 60;
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t)
        ts.emplace_back([&, t] {
            for (int i = 0; i < each; ++i)
                EXPECT_EQ(MXX_hook_async_event(h, uint16_t(1 + t * each + i),
                                               [](int32_t, MXX_conn_ctx *, const uint8_t *,
                                                  void *) {}),
                          0);
        });
    for (auto &t : ts) t.join();
    const MXX_conn_ctx *c = conn_ctx(h);
    ASSERT_EQ(c->hook_count, threads * each);
    std::set<uint16_t> codes;
    for (int i = 0; i < c->hook_count; ++i) codes.insert(c->hooks[i].code);
    EXPECT_EQ(codes.size(), size_t(threads * each));
    fake::release(h);
    fake::reset();
}

} // namespace

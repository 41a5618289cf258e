// SPDX-License-Identifier: MIT
// Late replies: a reply to an earlier write is never taken by a later command, a lost one costs
// one wait, and the lifetime of a context that a walk holds while its connection is released.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <utility>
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
        if (all[i] == name)
            at.push_back(i);
    return at;
}

class LateAnswers : public Connected {
protected:
    void SetUp() override {
        Connected::SetUp();
        MXX_set_cmd_num_try(h, 3);
    }
    void TearDown() override {
        if (late.joinable())
            late.join();
        Connected::TearDown();
    }

    int32_t read(Bytes &out) {
        out.assign(3, 0);
        return MXX_send_cmd(h, read_cmd, nullptr, 0, out.data(), 3, nullptr, nullptr, nullptr,
                            timeout_ms, 1);
    }
    bool owes() { return mxx::block_of(ctx())->owes_replies(); }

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
            while (!second_reply_in)
                std::this_thread::sleep_for(1ms);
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
        if (n == 2)
            fake::data(hh, read_answer(1)); // the reply to write 1 or 2; the other is lost
        if (n >= 3)
            fake::data(hh, read_answer(uint8_t(n)));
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

    fake::on_write(
        [&](int32_t hh, const Bytes &, int) { fake::data(hh, fake::make_frame(MXX_CODE_REJECT)); });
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
    fake::on_write(
        [&](int32_t hh, const Bytes &, int) { fake::data(hh, fake::make_frame(MXX_CODE_RESEND)); });
    Bytes out;
    EXPECT_EQ(read(out), 255);
    EXPECT_EQ(out, Bytes(3, 0));
    EXPECT_EQ(fake::count("comm_write"), 3u);
}

// ---- Writes left unanswered, as the caller sees them ----------------------------------------

struct UnansweredCase {
    const char *what;
    int32_t wait;
    std::function<void(int32_t h, int n)> instrument; // answers inside the n-th write
    int late_answers;                                 // come after the command returned
    int32_t left;
    int32_t given_up; // once the window is over
};

void PrintTo(const UnansweredCase &c, std::ostream *os) { *os << c.what; }

class Unanswered : public LateAnswers, public ::testing::WithParamInterface<UnansweredCase> {
protected:
    std::pair<int32_t, int32_t> counts(uint16_t code = read_cmd) {
        int32_t left = -7, given_up = -7;
        EXPECT_EQ(vexmo_get_unanswered(h, code, &left, &given_up), 0);
        return {left, given_up};
    }
};

TEST_P(Unanswered, CountedBeforeTheCommandReturnsAndGivenUpWhenTheWindowEnds) {
    const UnansweredCase &c = GetParam();
    fake::on_write([&](int32_t hh, const Bytes &, int n) { c.instrument(hh, n); });
    const auto start = mxx::clock::now();
    Bytes out(3, 0);
    MXX_send_cmd(h, read_cmd, nullptr, 0, out.data(), 3, nullptr, nullptr, nullptr, timeout_ms,
                 c.wait);
    const auto [left, given_up] = counts();
    EXPECT_EQ(left, c.left);
    if (mxx::clock::now() < start + mxx::reply_window(timeout_ms)) {
        EXPECT_EQ(given_up, 0) << "given up before the window ended";
    }

    for (int i = 0; i < c.late_answers; ++i)
        fake::data(h, read_answer(9));
    std::this_thread::sleep_for(mxx::reply_window(timeout_ms) + 20ms);
    EXPECT_EQ(counts(), std::pair(c.left, c.given_up));
    EXPECT_EQ(counts(8007), std::pair(0, 0)) << "another code";
}

const auto answer_all = [](int32_t hh, int) { fake::data(hh, read_answer(1)); };
const auto answer_third = [](int32_t hh, int n) {
    if (n == 3)
        fake::data(hh, read_answer(1));
};
const auto answer_none = [](int32_t, int) {};

INSTANTIATE_TEST_SUITE_P(
    Commands, Unanswered,
    ::testing::Values(UnansweredCase{"answered_at_once", 1, answer_all, 0, 0, 0},
                      UnansweredCase{"two_attempts_lost", 1, answer_third, 0, 2, 2},
                      UnansweredCase{"two_attempts_answered_late", 1, answer_third, 2, 2, 0},
                      UnansweredCase{"one_of_two_answered_late", 1, answer_third, 1, 2, 1},
                      UnansweredCase{"unawaited_never_answered", 0, answer_none, 0, 1, 1},
                      UnansweredCase{"unawaited_answered_at_once", 0, answer_all, 0, 1, 0},
                      UnansweredCase{"unawaited_answered_later", 0, answer_none, 1, 1, 0}),
    [](const auto &info) { return std::string(info.param.what); });

TEST_F(LateAnswers, UnansweredRefusesAndWritesNothing) {
    int32_t other = -1;
    ASSERT_EQ(
        MXX_connect("TCP:sim:2", &other, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    fake::release(other);
    struct {
        const char *what;
        int32_t handle;
        bool left, given_up; // pointers given
        int32_t result;
    } cases[] = {
        {"no left", h, false, true, MXX_ERR_ARGUMENT},
        {"no given_up", h, true, false, MXX_ERR_ARGUMENT},
        {"unknown handle", 99, true, true, COMM_ERR_HANDLE},
        {"closed connection", other, true, true, COMM_ERR_HANDLE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int32_t left = -7, given_up = -7;
        EXPECT_EQ(vexmo_get_unanswered(c.handle, read_cmd, c.left ? &left : nullptr,
                                       c.given_up ? &given_up : nullptr),
                  c.result);
        EXPECT_EQ(left, -7);
        EXPECT_EQ(given_up, -7);
    }
}

// Asked from another thread while commands run, lost, answered late and failing to write: the
// counts never go down and never give up more than was left.
TEST_F(LateAnswers, UnansweredNeverGoesDownWhileCommandsRun) {
    fake::on_write([&](int32_t hh, const Bytes &, int n) {
        if (n % 3 == 0)
            fake::data(hh, read_answer(1));
    });
    std::atomic<bool> done{false};
    std::thread asker([&] {
        int32_t last_left = 0, last_given_up = 0;
        while (!done) {
            int32_t left = -1, given_up = -1;
            ASSERT_EQ(vexmo_get_unanswered(h, read_cmd, &left, &given_up), 0);
            EXPECT_GE(left, last_left);
            EXPECT_GE(given_up, last_given_up);
            EXPECT_LE(given_up, left);
            last_left = left;
            last_given_up = given_up;
        }
    });
    Bytes out(3, 0);
    for (int i = 0; i < 30; ++i) {
        if (i % 4 == 1)
            fake::queue_write_results({COMM_ERR_LINK_DOWN});
        MXX_send_cmd(h, read_cmd, nullptr, 0, out.data(), 3, nullptr, nullptr, nullptr, 5, i % 2);
    }
    done = true;
    asker.join();
}

// An unawaited write's answer handled before the write returned must not leave a debt that holds
// the next waited command for the whole window (seen as a status read taking 2.4 s after
// vexmo_get_params(h, p, 0)); a failed write owes nothing at all.
TEST_F(LateAnswers, UnawaitedWriteHoldsUpNothingOnceAnsweredOrFailed) {
    const struct {
        const char *what;
        int32_t write_result;
        int32_t left;
    } cases[] = {{"answered inside the write", 0, 1}, {"write failed", COMM_ERR_LINK_DOWN, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (fake::is_open(h))
            fake::release(h);
        fake::reset();
        ASSERT_EQ(
            MXX_connect("TCP:sim:1", &h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        answer_with(Bytes(M21_STATUS_SIZE, 4));
        fake::queue_write_results({c.write_result});
        M21_param_block params{};
        EXPECT_EQ(vexmo_get_params(h, &params, 0), c.write_result);
        ASSERT_FALSE(owes()) << "the next waited command would wait out the window";

        uint8_t status[M21_STATUS_SIZE] = {};
        EXPECT_EQ(vexmo_get_status(h, status, 1), 0);
        EXPECT_EQ(status[0], 4);
        EXPECT_EQ(fake::count("comm_write"), 2u);
        int32_t left = -1, given_up = -1;
        ASSERT_EQ(vexmo_get_unanswered(h, 8201, &left, &given_up), 0);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(given_up, 0);
    }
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
    ASSERT_EQ(
        MXX_connect("TCP:x:1", &h, nullptr, nullptr, count_release, nullptr, nullptr, nullptr), 0);
    std::thread releaser;
    std::atomic<bool> release_returned{false};
    fake::on_get_data([&](int32_t) {
        if (releaser.joinable())
            return;
        releaser = std::thread([&] {
            fake::release(h);
            release_returned = true;
        });
        // Give the release every chance to finish inside the walk.
        for (int i = 0; i < 50 && !release_returned; ++i)
            std::this_thread::sleep_for(2ms);
    });
    MXX_set_cmd_num_try(h, 3);
    releaser.join();
    EXPECT_EQ(released_calls, 1);
    fake::reset();
}

TEST(ContextLife, ConcurrentRegistrationsAreAllKept) {
    fake::reset();
    int32_t h = -1;
    ASSERT_EQ(MXX_connect("TCP:x:1", &h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    constexpr int threads = 4, each = 60;
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t)
        ts.emplace_back([&, t] {
            for (int i = 0; i < each; ++i)
                EXPECT_EQ(
                    MXX_hook_async_event(h, uint16_t(1 + t * each + i),
                                         [](int32_t, MXX_conn_ctx *, const uint8_t *, void *) {}),
                    0);
        });
    for (auto &t : ts)
        t.join();
    const MXX_conn_ctx *c = conn_ctx(h);
    ASSERT_EQ(c->hook_count, threads * each);
    std::set<uint16_t> codes;
    for (int i = 0; i < c->hook_count; ++i)
        codes.insert(c->hooks[i].code);
    EXPECT_EQ(codes.size(), size_t(threads * each));
    fake::release(h);
    fake::reset();
}

} // namespace

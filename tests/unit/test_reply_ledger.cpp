// SPDX-License-Identifier: MIT
// The bookkeeping of replies still owed to earlier writes, step by step with explicit times.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <vector>

#include "reply_ledger.h"
#include "vexmoint.h"

namespace {

using namespace std::chrono_literals;
using mxx::clock;

// Drives the reply ledger with scripted events and checks after them what is still owed and what
// counts as unanswered. A Scenario is a named list of Steps, built by the small helpers below, and
// the Ledger test plays each one on a fresh ledger. Times are milliseconds after t0, a fixed point
// that never comes from the real clock, so results do not depend on how fast the test runs.
// Separate tests cover ledgers with more codes than they have room for and the length of the reply
// window.
const clock::time_point t0 = clock::time_point{} + 1h;
clock::time_point at(int ms) { return t0 + std::chrono::milliseconds(ms); }

constexpr uint32_t read_answer = 9211;
constexpr uint32_t serial_answer = 9007;
constexpr uint32_t restart_answer = 9021;
// Unlike the answers above, these two notices do not say which write they belong to, so the ledger
// has to work that out from what is owed.
constexpr uint32_t resend = MXX_CODE_RESEND;
constexpr uint32_t reject = MXX_CODE_REJECT;

// One flat struct serves all kinds of step. The helpers below fill it by position, so moving a
// member means changing them as well.
struct Step {
    enum Kind { begin, end, unawaited, written, failed, frame, owed, unanswered } kind;
    uint32_t code = 0; // begin, unawaited, written, failed, frame, unanswered
    int writes = 0;    // end
    int ms = 0;        // end and unawaited: until; frame, owed and unanswered: now
    // frame: whether it settled an owed reply; owed: the end of the last window, -1 for none;
    // unanswered: the writes left.
    int want = 0;
    int want_given_up = 0; // unanswered
};

Step begin(uint32_t code) { return {Step::begin, code}; }
Step end(int writes, int until) { return {Step::end, 0, writes, until}; }
Step unawaited(uint32_t code, int until) { return {Step::unawaited, code, 0, until}; }
Step written(uint32_t code) { return {Step::written, code}; }
Step failed(uint32_t code) { return {Step::failed, code}; }
// The bool lands in want as 0 or 1, and the runner turns it back with a comparison against 0.
Step frame(uint32_t code, int now, bool settles) { return {Step::frame, code, 0, now, settles}; }
Step owed(int now, int until) { return {Step::owed, 0, 0, now, until}; }
Step unanswered(uint32_t code, int now, int left, int given_up) {
    return {Step::unanswered, code, 0, now, left, given_up};
}
// Scripts use no negative times, so -1 cannot be mistaken for the end of a window.
constexpr int none = -1;

struct Scenario {
    const char *name;
    std::vector<Step> steps;
};

// GoogleTest finds this overload through the type's namespace and prints the scenario's name
// instead of its raw bytes.
void PrintTo(const Scenario &s, std::ostream *os) { *os << s.name; }

class Ledger : public ::testing::TestWithParam<Scenario> {};

TEST_P(Ledger, FollowsTheScript) {
    mxx::reply_ledger ledger;
    int i = 0;
    for (const Step &s : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(i++));
        switch (s.kind) {
        case Step::begin:
            ledger.begin(s.code);
            break;
        case Step::end:
            ledger.end(s.writes, at(s.ms));
            break;
        case Step::unawaited:
            ledger.unawaited(s.code, at(s.ms));
            break;
        case Step::written:
            ledger.unawaited_written(s.code);
            break;
        case Step::failed:
            ledger.unawaited_failed(s.code);
            break;
        case Step::frame:
            EXPECT_EQ(ledger.on_frame(s.code, at(s.ms)), s.want != 0);
            break;
        case Step::owed: {
            const std::optional<clock::time_point> until = ledger.owed_until(at(s.ms));
            if (s.want == none)
                EXPECT_FALSE(until.has_value());
            else
                EXPECT_EQ(until, std::optional(at(s.want)));
            break;
        }
        case Step::unanswered: {
            const auto n = ledger.unanswered(s.code, at(s.ms));
            EXPECT_EQ(n.left, s.want);
            EXPECT_EQ(n.given_up, s.want_given_up);
            break;
        }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, Ledger,
    ::testing::Values(
        Scenario{"answered_at_once_owes_nothing",
                 {begin(read_answer), frame(read_answer, 10, false), end(1, 2400), owed(20, none)}},
        // Attempt 1 answered late, taken by attempt 2: attempt 2's own reply is still owed.
        Scenario{"late_attempt_leaves_one_reply_owed_to_its_window",
                 {begin(read_answer), frame(read_answer, 900, false), end(2, 3200),
                  owed(1000, 3200), owed(3199, 3200), owed(3200, none)}},
        Scenario{"the_owed_reply_arriving_between_commands_settles_it",
                 {begin(read_answer), frame(read_answer, 900, false), end(2, 3200),
                  frame(read_answer, 1100, true), owed(1100, none),
                  frame(read_answer, 1200, false)}},
        Scenario{
            "a_reply_of_another_code_settles_nothing",
            {begin(read_answer), end(1, 2400), frame(serial_answer, 100, false), owed(100, 2400)}},
        Scenario{"a_lost_reply_is_forgotten_when_its_window_ends",
                 {begin(read_answer), end(3, 4000), frame(read_answer, 3000, true),
                  owed(3000, 4000), owed(4000, none), frame(read_answer, 4100, false)}},
        Scenario{"notices_are_replies_to_the_running_command",
                 {begin(read_answer), frame(resend, 800, false), frame(read_answer, 900, false),
                  end(2, 3200), owed(1000, none)}},
        Scenario{"a_late_notice_settles_the_one_owed_code",
                 {begin(read_answer), end(1, 2400), frame(reject, 1000, true), owed(1000, none)}},
        Scenario{"a_notice_settles_nothing_while_two_codes_are_owed",
                 {unawaited(restart_answer, 3000), unawaited(serial_answer, 300),
                  frame(resend, 100, false), owed(100, 3000), frame(serial_answer, 150, true),
                  frame(restart_answer, 160, true), owed(160, none)}},
        // The notice may belong to the restart: the read's second write stays owed.
        Scenario{"a_notice_is_no_reply_of_the_command_while_another_write_is_owed",
                 {unawaited(restart_answer, 3000), begin(read_answer), frame(resend, 50, false),
                  frame(read_answer, 60, false), end(2, 3200), owed(100, 3200),
                  frame(restart_answer, 200, true), owed(200, 3200), frame(read_answer, 250, true),
                  owed(250, none)}},
        Scenario{"unawaited_writes_of_one_code_add_up_and_keep_the_later_window",
                 {unawaited(serial_answer, 300), unawaited(serial_answer, 500), owed(10, 500),
                  frame(serial_answer, 20, true), owed(20, 500), frame(serial_answer, 30, true),
                  owed(30, none)}},
        Scenario{"more_replies_than_writes_owe_nothing",
                 {begin(read_answer), frame(read_answer, 10, false), frame(read_answer, 20, false),
                  end(1, 2400), owed(30, none), unanswered(read_answer, 3000, 0, 0)}},
        // ---- Writes left unanswered, as vexmo_get_unanswered reports them ----
        // Three attempts, the first two timed out, the third answered.
        Scenario{"two_lost_attempts_are_given_up_when_their_window_ends",
                 {begin(read_answer), frame(read_answer, 250, false), end(3, 550),
                  unanswered(read_answer, 260, 2, 0), unanswered(read_answer, 549, 2, 0),
                  unanswered(read_answer, 550, 2, 2), frame(read_answer, 600, false),
                  unanswered(read_answer, 9000, 2, 2)}},
        Scenario{"late_answers_within_the_window_are_not_given_up",
                 {begin(read_answer), frame(read_answer, 250, false), end(3, 550),
                  frame(read_answer, 300, true), frame(read_answer, 400, true),
                  unanswered(read_answer, 9000, 2, 0)}},
        Scenario{"one_of_two_late_answers_comes",
                 {begin(read_answer), frame(read_answer, 250, false), end(3, 550),
                  frame(read_answer, 300, true), unanswered(read_answer, 9000, 2, 1)}},
        Scenario{"an_unawaited_write_counts_one_and_is_given_up_only_unanswered",
                 {unawaited(serial_answer, 300), written(serial_answer),
                  unanswered(serial_answer, 10, 1, 0), unanswered(serial_answer, 300, 1, 1),
                  unawaited(serial_answer, 800), written(serial_answer),
                  frame(serial_answer, 500, true), unanswered(serial_answer, 900, 2, 1)}},
        // The answer is handled while the write is still returning.
        Scenario{"an_answer_before_the_write_returns_settles_the_unawaited_write",
                 {unawaited(serial_answer, 300), frame(serial_answer, 5, true),
                  written(serial_answer), owed(10, none), unanswered(serial_answer, 400, 1, 0)}},
        Scenario{"a_failed_unawaited_write_owes_and_counts_nothing",
                 {unawaited(serial_answer, 300), failed(serial_answer), owed(10, none),
                  unanswered(serial_answer, 400, 0, 0)}},
        Scenario{"other_codes_are_unaffected",
                 {begin(read_answer), end(2, 550), unawaited(serial_answer, 300),
                  written(serial_answer), unanswered(restart_answer, 9000, 0, 0),
                  unanswered(read_answer, 9000, 2, 2), unanswered(serial_answer, 9000, 1, 1)}},
        Scenario{"a_notice_settling_the_one_owed_code_keeps_it_from_being_given_up",
                 {begin(read_answer), end(1, 2400), frame(reject, 1000, true),
                  unanswered(read_answer, 3000, 1, 0)}}),
    [](const auto &info) { return std::string(info.param.name); });

// More codes than the table holds share one bucket: every code's report includes it, and no
// report ever goes down, whatever comes in between. A debt pushed out of a full ledger counts as
// given up, since its answer may still come.
TEST(Unanswered, CodesBeyondTheTableShareABucketAndNoReportGoesDown) {
    mxx::reply_ledger ledger;
    constexpr int codes = 40;
    auto code = [](int i) { return uint32_t(9000 + i); };
    std::vector<mxx::reply_ledger::unanswered_writes> seen(codes + 1);
    auto check_all = [&](int now) {
        for (int i = 0; i <= codes; ++i) { // code(codes) is never written
            SCOPED_TRACE(i);
            const auto n = ledger.unanswered(code(i), at(now));
            EXPECT_GE(n.left, seen[size_t(i)].left);
            EXPECT_GE(n.given_up, seen[size_t(i)].given_up);
            EXPECT_LE(n.given_up, n.left);
            seen[size_t(i)] = n;
        }
    };
    int now = 0;
    for (int i = 0; i < codes; ++i, now += 10) {
        ledger.begin(code(i));
        ledger.end(1 + i % 3, at(now + 100));
        if (i % 2)
            ledger.on_frame(code(i), at(now + 5));
        check_all(now + 5);
    }
    check_all(now + 1000);
    // The first 16 codes seen keep counts of their own; the rest share the bucket.
    int bucket_left = 0, bucket_given_up = 0;
    for (int i = 16; i < codes; ++i) {
        bucket_left += 1 + i % 3; // an answer after its command returned still counts as left
        bucket_given_up += 1 + i % 3 - i % 2; // but not as given up
    }
    const auto never = ledger.unanswered(code(codes), at(now + 1000));
    EXPECT_EQ(never.left, bucket_left);
    EXPECT_EQ(never.given_up, bucket_given_up);
    const auto first = ledger.unanswered(code(0), at(now + 1000));
    EXPECT_EQ(first.left, 1 + bucket_left);
    EXPECT_EQ(first.given_up, 1 + bucket_given_up);
}

TEST(Unanswered, ADebtPushedOutOfAFullLedgerCountsAsGivenUp) {
    mxx::reply_ledger ledger;
    for (int i = 0; i < 17; ++i) {
        // Each code's window ends 1 ms after the one before, which makes code 9000 the one to go
        // when room runs out.
        ledger.unawaited(uint32_t(9000 + i), at(1000 + i));
        ledger.unawaited_written(uint32_t(9000 + i));
    }
    // The seventeenth owed code pushed out the debt whose window ends first.
    EXPECT_EQ(ledger.unanswered(9000, at(0)).given_up, 1);
    // At time 0 no window has ended, so the 1 above can only come from the push-out. The next code
    // in line must still be waiting, which shows that just one debt was dropped.
    EXPECT_EQ(ledger.unanswered(9001, at(0)).given_up, 0);
}

TEST(ReplyWindow, ThreeTimeOutsCappedAtTenSecondsPastTheTimeOut) {
    const struct {
        int32_t timeout_ms;
        std::chrono::milliseconds window;
    } cases[] = {{800, 2400ms},      {100, 300ms}, {1000, 3000ms}, {60000, 70000ms},
                 {300000, 310000ms}, {0, 0ms},     {-5, 0ms}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.timeout_ms);
        EXPECT_EQ(mxx::reply_window(c.timeout_ms), c.window);
    }
}

} // namespace

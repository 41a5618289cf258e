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

const clock::time_point t0 = clock::time_point{} + 1h;
clock::time_point at(int ms) { return t0 + std::chrono::milliseconds(ms); }

constexpr uint32_t read_answer = 9211;
constexpr uint32_t serial_answer = 9007;
constexpr uint32_t restart_answer = 9021;
constexpr uint32_t resend = MXX_CODE_RESEND;
constexpr uint32_t reject = MXX_CODE_REJECT;

struct Step {
    enum Kind { begin, end, unawaited, frame, owed } kind;
    uint32_t code = 0; // begin, unawaited, frame
    int writes = 0;    // end
    int ms = 0;        // end and unawaited: until; frame and owed: now
    // frame: whether it settled an owed reply; owed: the end of the last window, -1 for none.
    int want = 0;
};

Step begin(uint32_t code) { return {Step::begin, code}; }
Step end(int writes, int until) { return {Step::end, 0, writes, until}; }
Step unawaited(uint32_t code, int until) { return {Step::unawaited, code, 0, until}; }
Step frame(uint32_t code, int now, bool settles) { return {Step::frame, code, 0, now, settles}; }
Step owed(int now, int until) { return {Step::owed, 0, 0, now, until}; }
constexpr int none = -1;

struct Scenario {
    const char *name;
    std::vector<Step> steps;
};

void PrintTo(const Scenario &s, std::ostream *os) { *os << s.name; }

class Ledger : public ::testing::TestWithParam<Scenario> {};

TEST_P(Ledger, FollowsTheScript) {
    mxx::reply_ledger ledger;
    int i = 0;
    for (const Step &s : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(i++));
        switch (s.kind) {
        case Step::begin: ledger.begin(s.code); break;
        case Step::end: ledger.end(s.writes, at(s.ms)); break;
        case Step::unawaited: ledger.unawaited(s.code, at(s.ms)); break;
        case Step::frame: EXPECT_EQ(ledger.on_frame(s.code, at(s.ms)), s.want != 0); break;
        case Step::owed: {
            const std::optional<clock::time_point> until = ledger.owed_until(at(s.ms));
            if (s.want == none)
                EXPECT_FALSE(until.has_value());
            else
                EXPECT_EQ(until, std::optional(at(s.want)));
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
        Scenario{"a_reply_of_another_code_settles_nothing",
                 {begin(read_answer), end(1, 2400), frame(serial_answer, 100, false),
                  owed(100, 2400)}},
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
                  frame(restart_answer, 200, true), owed(200, 3200),
                  frame(read_answer, 250, true), owed(250, none)}},
        Scenario{"unawaited_writes_of_one_code_add_up_and_keep_the_later_window",
                 {unawaited(serial_answer, 300), unawaited(serial_answer, 500), owed(10, 500),
                  frame(serial_answer, 20, true), owed(20, 500), frame(serial_answer, 30, true),
                  owed(30, none)}},
        Scenario{"more_replies_than_writes_owe_nothing",
                 {begin(read_answer), frame(read_answer, 10, false), frame(read_answer, 20, false),
                  end(1, 2400), owed(30, none)}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ReplyWindow, ThreeTimeOutsCappedAtTenSecondsPastTheTimeOut) {
    const struct {
        int32_t timeout_ms;
        std::chrono::milliseconds window;
    } cases[] = {{800, 2400ms}, {100, 300ms}, {1000, 3000ms},
                 {60000, 70000ms}, {300000, 310000ms}, {0, 0ms}, {-5, 0ms}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.timeout_ms);
        EXPECT_EQ(mxx::reply_window(c.timeout_ms), c.window);
    }
}

} // namespace

// SPDX-License-Identifier: MIT
// Command transaction: send attempts, answer evaluation, outputs, and the transport calls made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "command_test_support.h"
#include "fake_tarvel.h"
#include "mxx_comm.h"
#include "mxx_frame.h"

using ::testing::ElementsAre;

namespace {

using namespace command_test;

// Commands are answered under their own code plus 1000, so frames answering this one carry 9001.
constexpr uint16_t cmd = 8001;
// Marks an output the call did not write. No parameter, status or length expected in these tests
// equals -7, so a stray write shows.
constexpr int32_t untouched = -7;

// The default parameters of answer, reject and resend differ (0x0102, 0x0A0B, 0x0C0D), so the
// param output tells which frame the call evaluated last.
Bytes answer(Bytes payload, uint8_t status = 0, uint16_t param = 0x0102) {
    return fake::make_frame(cmd + 1000, payload, param, status);
}
Bytes reject(uint8_t status = 0) { return fake::make_frame(MXX_CODE_REJECT, {9}, 0x0A0B, status); }
Bytes resend(uint8_t status = 0) { return fake::make_frame(MXX_CODE_RESEND, {}, 0x0C0D, status); }

class SendCmd : public Connected {
protected:
    SendCmd() : Connected("TCP:x:1,1000") {}
    // The instrument answers the n-th successful write with these bytes.
    void script(std::map<int, Bytes> replies) {
        fake::on_write([this, replies](int32_t hh, const Bytes &, int n) {
            auto it = replies.find(n);
            if (it != replies.end())
                fake::data(hh, it->second);
        });
    }
};

struct Scenario {
    const char *name;
    int32_t num_try;
    int32_t wait;
    std::vector<int32_t> write_results;
    std::map<int, Bytes> replies; // by comm_write number
    int32_t out_cap;
    int32_t result;
    size_t writes;
    size_t waits;
    Bytes payload_out;          // expected start of the output buffer; empty: nothing copied
    int32_t len, param, status; // expected optional outputs (untouched = not written)
};
void PrintTo(const Scenario &c, std::ostream *os) { *os << c.name; }

class Transaction : public SendCmd, public ::testing::WithParamInterface<Scenario> {};

TEST_P(Transaction, MatchesOutcomeTable) {
    const auto &c = GetParam();
    MXX_set_cmd_num_try(h, c.num_try);
    for (int32_t r : c.write_results)
        fake::queue_write_results({r});
    script(c.replies);

    Bytes out(16, 0xEE);
    int32_t len = untouched, param = untouched, status = untouched;
    const int32_t r = MXX_send_cmd(h, cmd, nullptr, 0, out.data(), c.out_cap, &len, &param, &status,
                                   1000, c.wait);

    EXPECT_EQ(r, c.result);
    EXPECT_EQ(fake::count("comm_write"), c.writes);
    EXPECT_EQ(fake::count("comm_wait_response"), c.waits);
    EXPECT_EQ(fake::count("comm_hook_response"), c.wait ? 1u : 0u);
    EXPECT_EQ(fake::count("comm_unhook_response"), c.wait ? 1u : 0u);
    EXPECT_FALSE(fake::hooked(h));
    Bytes expect_out = c.payload_out;
    expect_out.resize(out.size(), 0xEE);
    EXPECT_EQ(out, expect_out);
    EXPECT_EQ(len, c.len);
    EXPECT_EQ(param, c.param);
    EXPECT_EQ(status, c.status);
}

constexpr int32_t U = untouched;

INSTANTIATE_TEST_SUITE_P(
    SendCmd, Transaction,
    ::testing::Values(
        Scenario{"answer",
                 3,
                 1,
                 {},
                 {{1, answer({1, 2, 3, 4})}},
                 8,
                 0,
                 1,
                 1,
                 {1, 2, 3, 4},
                 4,
                 0x0102,
                 0},
        Scenario{"answer_fills_capacity",
                 1,
                 1,
                 {},
                 {{1, answer({1, 2, 3, 4, 5, 6, 7, 8})}},
                 8,
                 0,
                 1,
                 1,
                 {1, 2, 3, 4, 5, 6, 7, 8},
                 8,
                 0x0102,
                 0},
        Scenario{"answer_longer_than_capacity",
                 1,
                 1,
                 {},
                 {{1, answer(Bytes(9, 1))}},
                 8,
                 MXX_ERR_ANSWER_TOO_LONG,
                 1,
                 1,
                 {},
                 U,
                 0x0102,
                 0},
        Scenario{"answer_empty_payload", 1, 1, {}, {{1, answer({})}}, 8, 0, 1, 1, {}, U, 0x0102, 0},
        Scenario{"answer_status_not_zero",
                 3,
                 1,
                 {},
                 {{1, answer({1, 2}, 3)}},
                 8,
                 1,
                 1,
                 1,
                 {},
                 U,
                 0x0102,
                 3},
        Scenario{"reject_ends_at_once", 3, 1, {}, {{1, reject()}}, 8, 1, 1, 1, {}, U, 0x0A0B, 0},
        Scenario{"answer_wins_over_reject",
                 3,
                 1,
                 {},
                 {{1, cat(reject(5), answer({1, 2}))}},
                 8,
                 0,
                 1,
                 1,
                 {1, 2},
                 2,
                 0x0102,
                 0},
        Scenario{"other_codes_ignored",
                 2,
                 1,
                 {},
                 {{1, fake::make_frame(cmd + 1001, {1})}, {2, fake::make_frame(cmd, {1})}},
                 8,
                 255,
                 2,
                 2,
                 {},
                 U,
                 U,
                 U},
        Scenario{"resend_then_answer",
                 3,
                 1,
                 {},
                 {{1, resend()}, {2, answer({7})}},
                 8,
                 0,
                 2,
                 2,
                 {7},
                 1,
                 0x0102,
                 0},
        Scenario{"resend_every_attempt",
                 3,
                 1,
                 {},
                 {{1, resend()}, {2, resend()}, {3, resend()}},
                 8,
                 255,
                 3,
                 3,
                 {},
                 U,
                 0x0C0D,
                 0},
        Scenario{"resend_with_failure_status",
                 2,
                 1,
                 {},
                 {{1, resend(4)}, {2, resend(4)}},
                 8,
                 1,
                 2,
                 2,
                 {},
                 U,
                 0x0C0D,
                 4},
        Scenario{"resend_then_silence", 2, 1, {}, {{1, resend()}}, 8, 255, 2, 2, {}, U, 0x0C0D, 0},
        Scenario{"never_answers", 3, 1, {}, {}, 8, 255, 3, 3, {}, U, U, U},
        Scenario{"two_failed_writes_then_answer",
                 3,
                 1,
                 {-1004, -1004},
                 {{3, answer({5})}},
                 8,
                 0,
                 3,
                 1,
                 {5},
                 1,
                 0x0102,
                 0},
        Scenario{"every_write_fails", 2, 1, {-1004, -1007}, {}, 8, -1007, 2, 0, {}, U, U, U},
        Scenario{"resend_then_failed_write",
                 2,
                 1,
                 {0, -1004},
                 {{1, resend()}},
                 8,
                 -1004,
                 2,
                 1,
                 {},
                 U,
                 0x0C0D,
                 0},
        Scenario{"not_waiting_writes_once", 3, 0, {}, {{1, answer({1})}}, 8, 0, 1, 0, {}, U, U, U},
        Scenario{"not_waiting_failed_write", 3, 0, {-1004}, {}, 8, -1004, 1, 0, {}, U, U, U},
        Scenario{"num_try_zero_is_one_attempt", 0, 1, {}, {}, 8, 255, 1, 1, {}, U, U, U},
        Scenario{"num_try_negative_is_one_attempt", -1, 1, {}, {}, 8, 255, 1, 1, {}, U, U, U}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SendCmd, MakesTransportCallsInOrderWithFixedValues) {
    script({{1, fake::make_frame(9204, {1})}});
    uint8_t out[8] = {};
    const uint8_t in[4] = {0x20, 0, 0, 0};
    ASSERT_EQ(MXX_send_cmd(h, 8204, in, 4, out, 8, nullptr, nullptr, nullptr, 800, 1), 0);
    EXPECT_EQ(out[0], 1);
    EXPECT_THAT(fake::names(),
                ElementsAre("comm_connect", "comm_data_cntr_init", "comm_get_data", "comm_get_data",
                            "comm_hook_response", "comm_write", "comm_fill_rsp_buff",
                            "comm_wait_response", "comm_unhook_response"));
    const auto &hook = fake::last("comm_hook_response");
    // The answer buffer holds the largest answer of any command: the 4319-byte parameter block.
    EXPECT_THAT(hook.ints, ElementsAre(h, 9204, 4332, 0x3002, 1024, 0x3001, 1024));
    const auto &w = fake::last("comm_write");
    EXPECT_THAT(w.ints, ElementsAre(h, 17, 0, 800));
    EXPECT_EQ(w.bytes, (Bytes{0x51, 0x41, 0x52, 0x56, 0x0C, 0x20, 0x05, 0x00, 0x20, 0x03, 0x00,
                              0x1E, 0x20, 0x00, 0x00, 0x00, 0x20}));
    const auto &wr = fake::last("comm_wait_response");
    EXPECT_THAT(wr.ints, ElementsAre(h, 800));
    EXPECT_EQ(fake::last("comm_unhook_response").ints[0], h);
    // The answer buffers live on the caller's stack, one per call.
    EXPECT_NE(hook.ptrs[0], hook.ptrs[1]);
    EXPECT_NE(hook.ptrs[1], hook.ptrs[2]);
}

// 300000 is 0x493E0. The frame has room only for the low half 0x93E0, stored low byte first as E0
// 93, while the write and the wait get the full number.
TEST_F(SendCmd, TimeoutTravelsAsLow16BitsButWaitsInFull) {
    MXX_send_cmd(h, cmd, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, 300000, 1);
    const auto &w = fake::last("comm_write");
    EXPECT_EQ(w.bytes[8], 0xE0);
    EXPECT_EQ(w.bytes[9], 0x93);
    EXPECT_EQ(w.ints[3], 300000);
    EXPECT_EQ(fake::last("comm_wait_response").ints[1], 300000);
}

// 0xFFFF + 1000 is 66535. Computed in 16 bits it would wrap to 999, and the hook would listen for
// the wrong code.
TEST_F(SendCmd, AnswerCodeIsNotCutTo16Bits) {
    MXX_send_cmd(h, 0xFFFF, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, 10, 1);
    EXPECT_EQ(fake::last("comm_hook_response").ints[1], 0xFFFF + 1000);
}

TEST_F(SendCmd, PayloadSizesAtTheLimits) {
    // 243 and 244 lie on either side of the frame's move from the stack to the heap.
    for (int32_t size : {1, 243, 244, M21_PARAM_BLOCK_SIZE, MXX_MAX_PAYLOAD}) {
        SCOPED_TRACE(size);
        Bytes payload(static_cast<size_t>(size));
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = uint8_t(i);
        EXPECT_EQ(MXX_send_cmd(h, 8105, payload.data(), size, nullptr, 0, nullptr, nullptr, nullptr,
                               100, 0),
                  0);
        Bytes expect(size_t(size) + 13);
        MXX_make_command(expect.data(), 8105, payload.data(), uint16_t(size), 100);
        EXPECT_EQ(fake::last("comm_write").bytes, expect);
        EXPECT_EQ(fake::last("comm_write").ints[1], size + 13);
    }
    EXPECT_EQ(MXX_send_cmd(h, 8105, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, 100, 0), 0);
    EXPECT_EQ(fake::last("comm_write").bytes, fake::make_frame(8105, {}, 100));
}

// With a null output buffer nothing is copied even though its capacity is 8, and the length stays
// unwritten as well, because it is set only together with a copy.
TEST_F(SendCmd, AnswerWithoutOutputsWritesNothing) {
    script({{1, answer({1, 2, 3})}});
    EXPECT_EQ(MXX_send_cmd(h, cmd, nullptr, 0, nullptr, 8, nullptr, nullptr, nullptr, 10, 1), 0);
    int32_t len = untouched;
    // The second call makes write number 2, so the reply is keyed 2.
    script({{2, answer({1, 2, 3})}});
    EXPECT_EQ(MXX_send_cmd(h, cmd, nullptr, 0, nullptr, 8, &len, nullptr, nullptr, 10, 1), 0);
    EXPECT_EQ(len, untouched);
}

TEST_F(SendCmd, LastMatchingContainerEntryGivesAttempts) {
    MXX_conn_ctx *other = static_cast<MXX_conn_ctx *>(fake::user_data(h));
    MXX_set_cmd_num_try(h, 2);
    MXX_conn_ctx extra{};
    extra.num_try = 3;
    MXX_conn_ctx foreign{};
    foreign.num_try = 5;
    fake::add_container_entry(h, &extra);
    fake::add_container_entry(h + 40, &foreign);
    EXPECT_EQ(MXX_send_cmd(h, cmd, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, 10, 1), 255);
    EXPECT_EQ(fake::count("comm_write"), 3u);
    EXPECT_EQ(other->num_try, 2);
}

// Handle 77 has no container entry, so the 4 attempts set for h do not apply and one attempt is
// made. The response hook is still released after the failed write.
TEST_F(SendCmd, UnknownHandleUsesOneAttemptAndThatHandle) {
    MXX_set_cmd_num_try(h, 4);
    fake::set_result("comm_write", COMM_ERR_HANDLE);
    EXPECT_EQ(MXX_send_cmd(77, cmd, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, 10, 1),
              COMM_ERR_HANDLE);
    EXPECT_EQ(fake::count("comm_write"), 1u);
    EXPECT_EQ(fake::last("comm_write").ints[0], 77);
    EXPECT_EQ(fake::last("comm_hook_response").ints[0], 77);
    EXPECT_EQ(fake::last("comm_unhook_response").ints[0], 77);
}

TEST_F(SendCmd, ProbeSendsFromInsideTheEventProcedure) {
    // A probe writes without waiting on the transport's thread, walking the container there.
    static int32_t seen_result = -99;
    auto probe = [](int32_t handle, int32_t) {
        seen_result =
            MXX_send_cmd(handle, 8007, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, 100, 0);
        return 0;
    };
    int32_t h2 = 0;
    ASSERT_EQ(MXX_connect("TCP:y:1,1000", &h2, nullptr, nullptr, nullptr, probe, nullptr, nullptr),
              0);
    fake::link_up(h2);
    EXPECT_EQ(seen_result, 0);
    EXPECT_EQ(fake::last("comm_write").bytes, fake::make_frame(8007, {}, 100));
    EXPECT_EQ(fake::count("comm_hook_response"), 0u);
    fake::release(h2);
}

// The size check stays active in every build type and stops the process before anything else.
const char *assert_text = "inbuff_size >=0 && inbuff_size < \\(UINT16_MAX - 1\\) && "
                          "\"Invalid data size for MXX frame!\"";

class SendCmdDeath : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override {
#ifdef _WIN32
        // GoogleTest names its capture file with GetTempPathA, which cannot hold a user's Temp
        // folder beyond the ANSI code page; TMP comes first there, and every user has this one.
        _putenv("TMP=C:\\users\\Public");
#endif
    }
};

TEST_P(SendCmdDeath, PayloadSizeOutOfRangeAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static uint8_t buf[65540];
    const int32_t size = GetParam();
    EXPECT_DEATH(MXX_send_cmd(1, cmd, buf, size, nullptr, 0, nullptr, nullptr, nullptr, 100, 1),
                 assert_text);
}

// 65534 is the first size above the limit, one more than PayloadSizesAtTheLimits sends with
// success. -1 and INT32_MIN cover both ends of the negative range.
INSTANTIATE_TEST_SUITE_P(SendCmd, SendCmdDeath, ::testing::Values(65534, -1, 65535, INT32_MIN));

} // namespace

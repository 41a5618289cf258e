// SPDX-License-Identifier: MIT
// Generic device command set against the real engine and the fake transport.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "command_test_support.h"
#include "fake_tarvel.h"
#include "vexmoint.h"

namespace {

using namespace command_test;

// Drives the M17 calls through the engine over the fake transport and checks both the frame
// written and the caller's buffer afterwards. A table holds one call per row with its code,
// time-out, request and typical answer; M17Command tests run over every row, M17Reading over those
// that reading_cases picks. Where an answer is wanted, answer_with scripts it before the call is
// made. Buffers start out filled with one known value, so that bytes written, cleared and left
// alone can be told apart. The tests after the table cover single calls at their limits.
constexpr uint8_t untouched = 0xEE;

// The instrument answers each written frame as a test scripts it.
class M17 : public Connected {};

struct CommandCase {
    std::string name;
    // Gives calls of different signatures one form. Rows without a result ignore out, and restart
    // and probe ignore wait too.
    std::function<int32_t(int32_t h, uint8_t *out, int32_t wait)> call;
    uint16_t code;
    int32_t timeout_ms;
    Bytes request;
    Bytes answer;     // a typical answer payload
    // Includes the cleared bytes behind a short text: "1.02" is listed as eight bytes, the last
    // four zero.
    Bytes lands;      // what that answer leaves at the start of the caller's buffer
    int32_t capacity; // largest answer payload that still lands; 0: not checked
    // Exceeds capacity where a terminator has its own byte: get_serial clears 9 for a text of at
    // most 8.
    int32_t cleared;  // bytes cleared before sending
    // False for calls that take no wait argument: they must not register for an answer even when
    // the test passes 1.
    bool waits;
};

void PrintTo(const CommandCase &c, std::ostream *os) { *os << c.name; }

const M17_time_rec sample_time{2024, 5, 17, 13, 45, 30};

// Takes the record as it lies in memory; the same 24 bytes serve as set_time's request and as
// get_time's answer.
Bytes time_bytes(const M17_time_rec &t) {
    Bytes b(sizeof t);
    std::memcpy(b.data(), &t, sizeof t);
    return b;
}

// The local static is built on the first call, so the table is ready whenever a suite below asks
// for it, and both share one copy.
const std::vector<CommandCase> &command_cases() {
    static const std::vector<CommandCase> cases = {
        {"get_fw_version",
         [](int32_t h, uint8_t *o, int32_t w) { return M17_get_fw_version(h, (char *)o, w); },
         8001,
         1000,
         {},
         text_bytes("1.02"),
         text_bytes(std::string("1.02\0\0\0\0", 8)),
         8,
         8,
         true},
        {"get_time",
         [](int32_t h, uint8_t *o, int32_t w) { return M17_get_time(h, (M17_time_rec *)o, w); },
         8002,
         1000,
         {},
         time_bytes(sample_time),
         time_bytes(sample_time),
         24,
         0,
         true},
        {"set_time",
         [](int32_t h, uint8_t *, int32_t w) { return M17_set_time(h, &sample_time, w); },
         8003,
         1000,
         time_bytes(sample_time),
         {},
         {},
         0,
         0,
         true},
        {"get_serial",
         [](int32_t h, uint8_t *o, int32_t w) { return M17_get_serial(h, (char *)o, w); },
         8007,
         100,
         {},
         text_bytes("A1234567"),
         text_bytes(std::string("A1234567\0", 9)),
         8,
         9,
         true},
        {"get_model_rev",
         [](int32_t h, uint8_t *o, int32_t w) { return M17_get_model_rev(h, o, w); },
         8008,
         1000,
         {},
         {4, 3, 2, 1},
         {4, 3, 2, 1},
         4,
         0,
         true},
        {"restart",
         [](int32_t h, uint8_t *, int32_t) { return M17_restart(h); },
         8021,
         1000,
         {},
         {},
         {},
         0,
         0,
         false},
        {"erase_ext_flash",
         [](int32_t h, uint8_t *o, int32_t w) { return M17_erase_ext_flash(h, o, w); },
         8100,
         60000,
         {},
         {9, 8, 7, 6},
         {9, 8, 7, 6},
         4,
         0,
         true},
        {"read_ext_flash",
         [](int32_t h, uint8_t *o, int32_t w) { return M17_read_ext_flash(h, 258, o, w); },
         8101,
         1000,
         {0x02, 0x01},
         pattern(64),
         pattern(64),
         64,
         0,
         true},
        {"write_ext_flash",
         [](int32_t h, uint8_t *, int32_t w) {
             // The length 3 counts the data alone. 0x1234 goes in front of it, low byte first,
             // which makes a payload of five bytes.
             const uint8_t data[] = {1, 2, 3};
             return M17_write_ext_flash(h, 0x1234, data, 3, w);
         },
         8102,
         1000,
         {0x34, 0x12, 1, 2, 3},
         {},
         {},
         0,
         0,
         true},
        {"flash_FW",
         [](int32_t h, uint8_t *, int32_t w) { return M17_flash_FW(h, 1, 2, w); },
         8103,
         30000,
         {1, 0, 0, 0, 2, 0, 0, 0},
         {},
         {},
         0,
         0,
         true},
        {"set_serial",
         [](int32_t h, uint8_t *, int32_t w) { return M17_set_serial(h, "A7654321", w); },
         8104,
         1000,
         text_bytes("A7654321"),
         {},
         {},
         0,
         0,
         true},
        {"set_model_rev",
         [](int32_t h, uint8_t *, int32_t w) { return M17_set_model_rev(h, 0x01020304, w); },
         8105,
         1000,
         {4, 3, 2, 1},
         {},
         {},
         0,
         0,
         true},
        {"probe",
         [](int32_t h, uint8_t *, int32_t) { return M17_probe(h, 3); },
         8007,
         100,
         {},
         {},
         {},
         0,
         0,
         false},
    };
    return cases;
}

class M17Command : public M17, public ::testing::WithParamInterface<CommandCase> {
protected:
    // Longer than the largest answer tried, 65 bytes for read_ext_flash, so that a write past the
    // capacity falls into bytes that are compared.
    uint8_t out[128];
    void SetUp() override {
        M17::SetUp();
        std::memset(out, untouched, sizeof out);
    }
    // The caller's buffer holds `lands` at its start and is untouched behind it.
    void expect_out(const Bytes &lands) {
        // The whole buffer is compared, so with an empty lands not one byte may have changed.
        Bytes want(sizeof out, untouched);
        std::copy(lands.begin(), lands.end(), want.begin());
        EXPECT_EQ(Bytes(out, out + sizeof out), want);
    }
};

TEST_P(M17Command, WritesItsFrameAndTakesTheAnswer) {
    const auto &c = GetParam();
    answer_with(c.answer);
    EXPECT_EQ(c.call(h, out, 1), 0);

    // An answered command must not be written a second time.
    ASSERT_EQ(fake::count("comm_write"), 1u);
    EXPECT_EQ(written(), fake::make_frame(c.code, c.request, uint16_t(c.timeout_ms)));
    // The time-out is passed on twice: in the frame's 16-bit field and as an argument to the
    // transport's write.
    EXPECT_EQ(fake::last("comm_write").ints[3], c.timeout_ms);
    if (c.waits) {
        // An answer carries the request's code plus 1000, so 8001 is awaited as 9001.
        EXPECT_EQ(fake::last("comm_hook_response").ints[1], c.code + 1000);
        EXPECT_EQ(fake::last("comm_wait_response").ints[1], c.timeout_ms);
    } else {
        EXPECT_EQ(fake::count("comm_hook_response"), 0u);
        EXPECT_EQ(fake::count("comm_wait_response"), 0u);
    }
    expect_out(c.lands);
}

TEST_P(M17Command, WithoutWaitingWritesOnceAndReturnsTheWrite) {
    const auto &c = GetParam();
    fake::set_result("comm_write", COMM_ERR_IO);
    EXPECT_EQ(c.call(h, out, 0), COMM_ERR_IO);
    EXPECT_EQ(fake::count("comm_write"), 1u);
    EXPECT_EQ(fake::count("comm_hook_response"), 0u);
    EXPECT_EQ(fake::count("comm_wait_response"), 0u);
    // Clearing comes before the write, so it shows even though the write failed: get_serial leaves
    // nine zeros, while get_time leaves the buffer as it was.
    expect_out(Bytes(size_t(c.cleared), 0));
}

// A suite of its own because its test needs rows with an answer capacity; the fixture is otherwise
// the same.
class M17Reading : public M17Command {};

TEST_P(M17Reading, AnswerLandsUpToItsCapacityOnly) {
    const auto &c = GetParam();

    answer_with(pattern(size_t(c.capacity), 0x40));
    EXPECT_EQ(c.call(h, out, 1), 0);
    // For get_serial, 9 cleared less 8 answered leaves one zero. For get_time the difference is
    // -24, which max holds at 0 before it becomes an unsigned size.
    expect_out(cat(pattern(size_t(c.capacity), 0x40),
                   Bytes(size_t(std::max(c.cleared - c.capacity, 0)), 0)));

    // One byte more is refused whole: too long for a text, the wrong size for a record.
    const bool text = c.name == "get_fw_version" || c.name == "get_serial";
    // Filled again, or bytes left from the accepted answer would hide whether the refused one was
    // written.
    std::memset(out, untouched, sizeof out);
    answer_with(pattern(size_t(c.capacity) + 1, 0x40));
    EXPECT_EQ(c.call(h, out, 1), text ? MXX_ERR_ANSWER_TOO_LONG : MXX_ERR_ANSWER_SIZE);
    expect_out(Bytes(size_t(c.cleared), 0));
}

INSTANTIATE_TEST_SUITE_P(Table, M17Command, ::testing::ValuesIn(command_cases()),
                         [](const auto &info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Table, M17Reading, ::testing::ValuesIn(reading_cases(command_cases())),
                         [](const auto &info) { return info.param.name; });

// ---- Worked examples and edge cases -------------------------------------------------------

TEST_F(M17, ProbeWritesTheGetSerialFrameAndReturnsTheWrite) {
    // 47 1F is 8007 low byte first, 01 00 counts just the check byte, and 64 00 is the time-out of
    // 100.
    const Bytes probe = {0x51, 0x41, 0x52, 0x56, 0x47, 0x1F, 0x01,
                         0x00, 0x64, 0x00, 0x00, 0x29, 0x00};
    EXPECT_EQ(M17_probe(h, 0), 0);
    EXPECT_EQ(written(), probe);

    fake::set_result("comm_write", COMM_ERR_LINK_DOWN);
    // The second argument, 0 before and 5 here, leaves no trace in the frame, and the failed
    // write's result comes back unchanged.
    EXPECT_EQ(M17_probe(h, 5), COMM_ERR_LINK_DOWN);
    EXPECT_EQ(written(), probe);
    EXPECT_EQ(fake::count("comm_hook_response"), 0u);
}

TEST_F(M17, SerialNumberAnswers) {
    struct Case {
        Bytes answer;
        uint8_t status;
        int32_t result;
        std::string text; // 9 bytes
    };
    // Nine characters are refused for their length, and a status of 3 turns a fitting answer into
    // result 1; both leave the nine cleared bytes at zero.
    const Case cases[] = {
        {text_bytes("A1234567"), 0, 0, std::string("A1234567\0", 9)},
        {text_bytes("A12"), 0, 0, std::string("A12\0\0\0\0\0\0", 9)},
        {text_bytes("A12345678"), 0, MXX_ERR_ANSWER_TOO_LONG, std::string(9, '\0')},
        {text_bytes("A1234567"), 3, 1, std::string(9, '\0')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.answer));
        char text[12];
        std::memset(text, untouched, sizeof text);
        answer_with(c.answer, c.status);
        EXPECT_EQ(M17_get_serial(h, text, 1), c.result);
        EXPECT_EQ(std::string(text, 9), c.text);
        // Eight characters and a terminator end at text[8], so this byte lies just behind what the
        // call may write.
        EXPECT_EQ(uint8_t(text[9]), untouched);
    }
}

TEST_F(M17, SerialNumberWithoutTextStillWaitsForTheAnswer) {
    answer_with(text_bytes("A1234567"));
    // A null text drops only the copy: the call still registers for 9007, and a nonzero status is
    // still reported as 1.
    EXPECT_EQ(M17_get_serial(h, nullptr, 1), 0);
    EXPECT_EQ(fake::last("comm_hook_response").ints[1], 9007);

    answer_with({}, 4);
    EXPECT_EQ(M17_get_serial(h, nullptr, 1), 1);
}

TEST_F(M17, FirmwareVersionIsClearedBeforeSending) {
    char text[10];
    std::memset(text, untouched, sizeof text);
    EXPECT_EQ(M17_get_fw_version(h, text, 1), 255); // nobody answers
    // Without an answer the caller finds zeros, not whatever the buffer held before.
    EXPECT_EQ(std::string(text, 8), std::string(8, '\0'));
    EXPECT_EQ(uint8_t(text[8]), untouched);

    // Exactly 8 bytes fill the cleared area without a terminator.
    answer_with(text_bytes("V1.02.03"));
    EXPECT_EQ(M17_get_fw_version(h, text, 1), 0);
    EXPECT_EQ(std::string(text, 8), "V1.02.03");
    EXPECT_EQ(uint8_t(text[8]), untouched);
}

TEST_F(M17, FixedSizeRecordsRefuseAnswersOfOtherSizes) {
    const Bytes full = time_bytes(sample_time);
    // One byte too many, half a record and nothing at all: only exactly 24 bytes are accepted.
    for (const Bytes &answer : {pattern(25), Bytes(full.begin(), full.begin() + 12), Bytes{}}) {
        SCOPED_TRACE(answer.size());
        M17_time_rec t{1, 2, 3, 4, 5, 6};
        answer_with(answer);
        EXPECT_EQ(M17_get_time(h, &t, 1), MXX_ERR_ANSWER_SIZE);
        // The old fields must all survive; copying the 12 bytes that did arrive would have changed
        // the first ones.
        EXPECT_EQ(time_bytes(t), time_bytes({1, 2, 3, 4, 5, 6}));
    }
    uint8_t rev[4] = {9, 9, 9, 9};
    answer_with({1, 2, 3});
    EXPECT_EQ(M17_get_model_rev(h, rev, 1), MXX_ERR_ANSWER_SIZE);
    EXPECT_EQ(Bytes(rev, rev + 4), (Bytes{9, 9, 9, 9}));
}

TEST_F(M17, WriteExtFlashLengths) {
    struct Case {
        int32_t length;
        bool with_data;
        int32_t result;
        int payload_size; // -1: nothing written
    };
    // Two bytes precede the data, so 65531 gives the largest payload, 65533, and 65532 is one too
    // many. INT32_MAX plus 2 does not fit int32_t, which would trip a check that adds first.
    const Case cases[] = {
        {0, true, 0, 2},    {65531, true, 0, 65533}, {5, false, 0, 7},
        {-1, true, -1, -1}, {65532, true, -1, -1},   {INT32_MAX, true, -1, -1},
    };
    static uint8_t data[65540];
    for (size_t i = 0; i < sizeof data; ++i)
        data[i] = uint8_t(i * 7);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        // Counts transport calls of every kind, so a refusal must come before the transport is
        // used at all.
        const size_t before = fake::calls().size();
        EXPECT_EQ(M17_write_ext_flash(h, 0xA55A, c.with_data ? data : nullptr, c.length, 0),
                  c.result);
        if (c.payload_size < 0) {
            EXPECT_EQ(fake::calls().size(), before); // refused: nothing sent
            continue;
        }
        ASSERT_EQ(fake::calls().back().name, "comm_write");
        // Refused rows have left the loop, so the size cannot go negative. Without data the body
        // stays zero: length 5 sends 5A A5 and five zeros.
        Bytes body(size_t(c.payload_size - 2), 0);
        if (c.with_data)
            body.assign(data, data + c.payload_size - 2);
        EXPECT_EQ(written(), fake::make_frame(8102, cat({0x5A, 0xA5}, body), 1000));
    }
}

TEST_F(M17, SetSerialPadsAShortTextInsteadOfReadingPastIt) {
    // Four bytes with its terminator, while the payload has eight; a plain copy of eight would
    // read beyond the array.
    const char shorter[] = "A12";
    EXPECT_EQ(M17_set_serial(h, shorter, 0), 0);
    EXPECT_EQ(written(), fake::make_frame(8104, text_bytes(std::string("A12\0\0\0\0\0", 8)), 1000));

    EXPECT_EQ(M17_set_serial(h, "A123456789", 0), 0); // longer: cut to 8
    EXPECT_EQ(written(), fake::make_frame(8104, text_bytes("A1234567"), 1000));
}

TEST(M17TestProbe, AcceptsTheSerialAnswerWhateverItsStatusOrPayload) {
    struct Case {
        uint16_t code;
        Bytes payload;
        uint8_t status;
        int accepted;
    };
    // The code alone decides: 8007 is the request's own code and 9001 answers another command, so
    // both are refused.
    const Case cases[] = {
        {9007, text_bytes("A1234567"), 0, 1},
        {9007, text_bytes("B1234567"), 0, 1},
        {9007, {}, 7, 1},
        {8007, text_bytes("A1234567"), 0, 0},
        {9001, text_bytes("A1234567"), 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        // Starts at 0 to show whether the kind was written; it is checked for refused frames too,
        // so it has to be set whatever the verdict.
        uint32_t kind = 0;
        const Bytes frame = fake::make_frame(c.code, c.payload, 0, c.status);
        EXPECT_EQ(M17_test_probe(7, frame.data(), &kind, 2), c.accepted);
        EXPECT_EQ(kind, uint32_t(M17_DEVICE_KIND));
        // Pins the number itself, since the comparison above would still pass if the constant
        // changed.
        EXPECT_EQ(kind, 3u);
    }
}

} // namespace

// SPDX-License-Identifier: MIT
// Measuring device command set against the real engine and the fake transport.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "command_test_support.h"
#include "fake_tarvel.h"
#include "mxx_frame.h"
#include "vexmoint.h"

namespace {

using namespace command_test;

// Filler for output buffers before a call. Comparing the whole buffer afterwards shows both what
// was written and that the bytes behind it were left alone.
constexpr uint8_t untouched = 0xEE;
// Start value for integer outputs. It differs from 0, from -1 and from every size or count
// expected below, so an output that was not written can be told from one that was set to 0 or -1.
constexpr int32_t unset = -7;

// Adds nothing to Connected. It gives the plain tests below a suite name of their own, and the
// table-driven fixtures derive from it to get the same open handle h.
class M21 : public Connected {};

// ---- Every command ------------------------------------------------------------------------

struct CommandCase {
    // Becomes the last part of the test name, so it must be unique in the table and may hold only
    // letters, digits and underscores.
    std::string name;
    // Hides the different signatures behind one shape: a raw output buffer and the wait flag.
    // Commands without an output ignore `out`, and the probe row ignores `wait` as well.
    std::function<int32_t(int32_t h, uint8_t *out, int32_t wait)> call;
    // Request code; the answer is expected under this code plus 1000, for example 8016 and 9016.
    uint16_t code;
    // Full time limit as the transport gets it. The frame header has room for its low 16 bits
    // only, so the two differ for Clear_Logs.
    int32_t timeout_ms;
    Bytes request;
    Bytes answer;     // a typical answer payload
    Bytes lands;      // what the call leaves at the start of `out` for that answer
    int32_t capacity; // largest answer payload copied straight into `out`; 0: not checked
    // False for a command that writes its frame and returns without hooking an answer, even when
    // `wait` is 1.
    bool waits;
};

// Found by googletest through argument-dependent lookup; without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const CommandCase &c, std::ostream *os) { *os << c.name; }

// Block with a recognisable content. Since 13 is odd, 256 neighbouring bytes all differ (index 0
// gives 5, index 1 gives 18, index 20 gives 265, stored as 9), so a shifted or swapped copy would
// not compare equal.
const M21_param_block &sample_params() {
    // Built on first use and then kept, so the pointer given to M21_Set_Params and the request
    // bytes taken from it in the table refer to the same block.
    static const M21_param_block p = [] {
        M21_param_block b;
        for (size_t i = 0; i < sizeof b.bytes; ++i)
            b.bytes[i] = uint8_t(i * 13 + 5);
        return b;
    }();
    return p;
}

// One table feeds both parameterised suites, so a new row is checked for its frame, its waiting
// and its output without further code. A row with a capacity other than 0 states the exact size
// limit that M21Reading tests.
const std::vector<CommandCase> &command_cases() {
    static const std::vector<CommandCase> cases = {
        {"Memory_Usage",
         [](int32_t h, uint8_t *o, int32_t w) {
             // Two outputs share the buffer: the usage in bytes 0 to 3 and eight bytes of text
             // behind it. The answer carries only "abc" and a NUL, yet all eight text bytes are
             // written, so the call leaves 12 bytes for an answer of 8.
             return M21_Memory_Usage(h, (int32_t *)o, (char *)o + 4, 8, w);
         },
         8016,
         800,
         {},
         cat(le32(10000), text_bytes(std::string("abc\0", 4))),
         cat(le32(10000), text_bytes(std::string("abc\0\0\0\0\0", 8))),
         0,
         true},
        {"Send_Event",
         [](int32_t h, uint8_t *, int32_t w) { return M21_Send_Event(h, 7, w); },
         8022,
         800,
         le32(7),
         {},
         {},
         0,
         true},
        {"Set_State",
         [](int32_t h, uint8_t *, int32_t w) { return M21_Set_State(h, -2, w); },
         8023,
         800,
         le32(-2),
         {},
         {},
         0,
         true},
        {"Get_State",
         [](int32_t h, uint8_t *o, int32_t w) { return M21_Get_State(h, o, w); },
         8024,
         800,
         {},
         {1, 2, 3, 4},
         {1, 2, 3, 4},
         4,
         true},
        // The whole block of 4319 bytes; a longer answer does not fit the engine's answer buffer.
        {"Get_Params",
         [](int32_t h, uint8_t *o, int32_t w) {
             // The 4319 bytes land at the start of `out`, which has to be at least that long;
             // M21Command allots 4400.
             return M21_Get_Params(h, (M21_param_block *)o, w);
         },
         8201,
         800,
         {},
         pattern(4319),
         pattern(4319),
         0,
         true},
        {"Set_Params",
         [](int32_t h, uint8_t *, int32_t w) { return M21_Set_Params(h, &sample_params(), w); },
         8202,
         800,
         Bytes(sample_params().bytes, sample_params().bytes + 319),
         {},
         {},
         0,
         true},
        {"Get_Status",
         [](int32_t h, uint8_t *o, int32_t w) { return M21_Get_Status(h, o, w); },
         8203,
         800,
         {},
         pattern(20),
         pattern(20),
         20,
         true},
        {"Get_Meas_Log_Entry_List",
         [](int32_t h, uint8_t *o, int32_t w) {
             // The 160 bytes of the answer are 32 entries of 5 bytes, the most that one answer may
             // bring.
             return M21_Get_Meas_Log_Entry_List(h, 32, (log_entry *)o, w);
         },
         8204, 800, le32(32), pattern(160), pattern(160), 160, true},
        {"Clear_Logs",
         [](int32_t h, uint8_t *, int32_t w) { return M21_Clear_Logs(h, 0, w); },
         8206,
         300000,
         le32(0),
         {},
         {},
         0,
         true},
        {"File_Info",
         [](int32_t h, uint8_t *o, int32_t w) {
             // The answer has 40 bytes but only its first four, the size, reach the caller. That
             // is why the row expects 4 bytes in `out` and leaves the capacity at 0.
             return M21_File_Info(h, "meas/last.dat", (int32_t *)o, w);
         },
         8209, 800, file_req("meas/last.dat", 0, 0), pattern(40), pattern(4), 0, true},
        {"Write_File",
         [](int32_t h, uint8_t *, int32_t w) {
             // The array ends with the lambda, so the bytes have to be in the frame by the time
             // the call returns. They follow the name, the offset 16 and the length 3 in the
             // request.
             const uint8_t data[] = {9, 8, 7};
             return M21_Write_File(h, "cfg/a.txt", 16, data, 3, w);
         },
         8210,
         800,
         cat(file_req("cfg/a.txt", 16, 3), {9, 8, 7}),
         {},
         {},
         0,
         true},
        {"Read_File",
         [](int32_t h, uint8_t *o, int32_t w) {
             // The count goes to bytes 0 to 3 and the data behind it, which gives `out` the same
             // layout as the answer payload. The expected output can therefore be the answer
             // itself.
             return M21_Read_File(h, "meas/meas0001.dat", o + 4, 100, 16, (int32_t *)o, w);
         },
         8211, 800, file_req("meas/meas0001.dat", 100, 16), cat(le32(3), text_bytes("xyz")),
         cat(le32(3), text_bytes("xyz")), 0, true},
        {"Measure",
         [](int32_t h, uint8_t *o, int32_t w) { return M21_Measure(h, o, w); },
         8212,
         800,
         {},
         {5, 6, 7, 8},
         {5, 6, 7, 8},
         4,
         true},
        {"Get_Screen",
         [](int32_t h, uint8_t *o, int32_t w) { return M21_Get_Screen(h, o, w); },
         8213,
         800,
         {},
         pattern(1060),
         pattern(1060),
         1060,
         true},
        {"probe",
         [](int32_t h, uint8_t *, int32_t) { return M21_probe(h, 4); },
         8007,
         100,
         {},
         {},
         {},
         0,
         false},
    };
    return cases;
}

// Runs each row on a fresh connection with a fresh buffer, as googletest builds a new fixture
// object for every test and parameter.
class M21Command : public M21, public ::testing::WithParamInterface<CommandCase> {
protected:
    // Longer than the largest answer in the table, 4319 bytes, so 81 bytes behind it remain to
    // show a write that goes too far.
    Bytes out = Bytes(4400, untouched);
    // Compares the complete buffer: `lands` at the start and filler in the rest. An empty `lands`
    // means that nothing at all was written. `lands` must not be longer than `out`, since the copy
    // does not check it.
    void expect_out(const Bytes &lands) {
        Bytes want(out.size(), untouched);
        std::copy(lands.begin(), lands.end(), want.begin());
        EXPECT_EQ(out, want);
    }
};

// The answer is arranged before the call because a call with wait 1 returns only once it has been
// answered or has given up.
TEST_P(M21Command, WritesItsFrameAndTakesTheAnswer) {
    const auto &c = GetParam();
    answer_with(c.answer);
    EXPECT_EQ(c.call(h, out.data(), 1), 0);

    ASSERT_EQ(fake::count("comm_write"), 1u);
    // The header field keeps the low 16 bits of the time limit: 300000 - 4 * 65536 = 37856 for
    // Clear_Logs, while 800 and 100 pass unchanged.
    EXPECT_EQ(written(), fake::make_frame(c.code, c.request, uint16_t(c.timeout_ms)));
    // The transport receives the limit uncut, so the shortened header field does not shorten the
    // write.
    EXPECT_EQ(fake::last("comm_write").ints[3], c.timeout_ms);
    if (c.waits) {
        EXPECT_EQ(fake::last("comm_hook_response").ints[1], c.code + 1000);
        EXPECT_EQ(fake::last("comm_wait_response").ints[1], c.timeout_ms);
    } else {
        // The probe is called with wait 1 here as well and must still not register for an answer.
        EXPECT_EQ(fake::count("comm_hook_response"), 0u);
    }
    expect_out(c.lands);
}

// With wait 0 the result of the write is the result of the command. A failing write is used
// because 0 could also come from a call that drops the transport's result.
TEST_P(M21Command, WithoutWaitingWritesOnceAndReturnsTheWrite) {
    const auto &c = GetParam();
    fake::set_result("comm_write", COMM_ERR_IO);
    EXPECT_EQ(c.call(h, out.data(), 0), COMM_ERR_IO);
    EXPECT_EQ(fake::count("comm_write"), 1u);
    EXPECT_EQ(fake::count("comm_hook_response"), 0u);
    EXPECT_EQ(fake::count("comm_wait_response"), 0u);
    expect_out({});
}

// googletest runs all tests of a fixture for all of its parameters. A derived fixture allows the
// capacity test to run on just the rows that reading_cases picks, where a capacity of 0 would make
// no sense.
class M21Reading : public M21Command {};

// Checks both sides of the limit. Get_State, for example, takes 4 bytes and refuses 5, and the
// refusal must not leave the first 4 bytes behind.
TEST_P(M21Reading, AnswerLandsUpToItsCapacityOnly) {
    const auto &c = GetParam();
    answer_with(pattern(size_t(c.capacity), 0x40));
    EXPECT_EQ(c.call(h, out.data(), 1), 0);
    expect_out(pattern(size_t(c.capacity), 0x40));

    // One byte more is refused whole: the wrong size for a record.
    std::fill(out.begin(), out.end(), untouched);
    // The buffer was filled again just before; otherwise the bytes of the first, accepted answer
    // would still be there and the check for an untouched buffer would fail.
    answer_with(pattern(size_t(c.capacity) + 1, 0x40));
    EXPECT_EQ(c.call(h, out.data(), 1), MXX_ERR_ANSWER_SIZE);
    expect_out({});
}

INSTANTIATE_TEST_SUITE_P(Table, M21Command, ::testing::ValuesIn(command_cases()),
                         [](const auto &info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Table, M21Reading, ::testing::ValuesIn(reading_cases(command_cases())),
                         [](const auto &info) { return info.param.name; });

// ---- Worked examples ----------------------------------------------------------------------

TEST_F(M21, EntryListAndClearLogsFrames) {
    EXPECT_EQ(M21_Get_Meas_Log_Entry_List(h, 32, nullptr, 0), 0);
    // Bytes 4 and 5 are the code, 0x200C = 8204, low byte first. The length 5 counts four payload
    // bytes and their check byte, 0x0320 is 800 ms, and 0x1E is the XOR of the eleven bytes before
    // it. The last 0x20 is the XOR of the payload.
    EXPECT_EQ(written(), (Bytes{0x51, 0x41, 0x52, 0x56, 0x0C, 0x20, 0x05, 0x00, 0x20, 0x03, 0x00,
                                0x1E, 0x20, 0x00, 0x00, 0x00, 0x20}));

    answer_with({});
    EXPECT_EQ(M21_Clear_Logs(h, 0, 1), 0);
    // The time field holds 0x93E0 = 37856, what is left of 300000 in 16 bits. The two checks below
    // show that the write and the wait still use 300000.
    EXPECT_EQ(written(), (Bytes{0x51, 0x41, 0x52, 0x56, 0x0E, 0x20, 0x05, 0x00, 0xE0, 0x93, 0x00,
                                0x4C, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(fake::last("comm_write").ints[3], 300000);
    EXPECT_EQ(fake::last("comm_wait_response").ints[1], 300000);
}

// An answer must be a multiple of the 5-byte entry and at most 160 bytes long. Anything else is
// refused whole instead of being cut to the entries that fit.
TEST_F(M21, EntryListTakesWholeEntriesOnly) {
    struct Case {
        size_t bytes;
        int32_t result;
        size_t lands;
    };
    // 10 bytes are two entries and 0 bytes are a valid empty list. 7 is no multiple of 5, and 165
    // would be 33 entries, one too many.
    for (const Case &c : {Case{10, 0, 10}, Case{0, 0, 0}, Case{7, MXX_ERR_ANSWER_SIZE, 0},
                          Case{165, MXX_ERR_ANSWER_SIZE, 0}}) {
        SCOPED_TRACE(c.bytes);
        // Longer than the 165 bytes of the largest answer, so a wrongly accepted one would show as
        // a difference and not run past the buffer.
        Bytes table(170, untouched);
        answer_with(pattern(c.bytes, 0x40));
        EXPECT_EQ(M21_Get_Meas_Log_Entry_List(h, 0, reinterpret_cast<log_entry *>(table.data()), 1),
                  c.result);
        Bytes want(170, untouched);
        std::copy_n(pattern(c.lands, 0x40).begin(), c.lands, want.begin());
        EXPECT_EQ(table, want);
    }
}

TEST_F(M21, ProbeWritesTheGetSerialFrameAndReturnsTheWrite) {
    fake::set_result("comm_write", COMM_ERR_LINK_DOWN);
    EXPECT_EQ(M21_probe(h, 0), COMM_ERR_LINK_DOWN);
    // 0x1F47 is 8007. The length is 1 because an empty payload still has its check byte, which is
    // 0, and 0x64 is the limit of 100 ms.
    EXPECT_EQ(written(), (Bytes{0x51, 0x41, 0x52, 0x56, 0x47, 0x1F, 0x01, 0x00, 0x64, 0x00, 0x00,
                                0x29, 0x00}));
    EXPECT_EQ(fake::count("comm_hook_response"), 0u);
}

// The name field is 32 bytes wide. Shorter names are padded with zeros, a name of exactly 32 fills
// it without a terminator, and a longer one is cut silently, so n40 and n32 give the same frame.
TEST_F(M21, FileNamesFillTheirFieldWithABoundedCopy) {
    const std::string n32 = "meas/abcdefghijklmnopqrstuvw.dat";
    const std::string n40 = n32 + "12345678";
    // The rows below depend on this name filling the field exactly; a changed literal would
    // otherwise test something else.
    ASSERT_EQ(n32.size(), 32u);
    struct Case {
        std::string name;
        Bytes field;
    };
    const Case cases[] = {
        {"meas/last.dat", cat(text_bytes("meas/last.dat"), Bytes(19, 0))},
        {n32, text_bytes(n32)},
        {n40, text_bytes(n32)},
        {"", Bytes(32, 0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(M21_File_Info(h, c.name.c_str(), nullptr, 0), 0);
        EXPECT_EQ(written(), fake::make_frame(8209, cat(c.field, Bytes(8, 0)), 800));
        // The offset -5 goes into the frame as it is: this call does not check the range of its
        // numbers. The null outputs do no harm as nothing is read without waiting.
        EXPECT_EQ(M21_Read_File(h, c.name.c_str(), nullptr, -5, 4000, nullptr, 0), 0);
        EXPECT_EQ(written(), fake::make_frame(8211, cat(c.field, cat(le32(-5), le32(4000))), 800));
    }
}

// ---- Answers the library picks apart --------------------------------------------------------

TEST_F(M21, FileInfoAnswers) {
    struct Case {
        const char *what;
        Bytes answer;
        uint8_t status;
        // False leaves the write without a reply, which is different from a reply with an empty
        // payload.
        bool answered;
        int32_t result;
        int32_t size;
    };
    const Case cases[] = {
        {"full answer", cat(le32(4063), Bytes(36, 0xAA)), 0, true, 0, 4063},
        {"size alone", le32(4063), 0, true, 0, 4063},
        {"too short for the size", {0x34, 0x12}, 0, true, MXX_ERR_ANSWER_SIZE, unset},
        {"longer than the record", cat(le32(4063), Bytes(37, 0xAA)), 0, true, MXX_ERR_ANSWER_SIZE,
         unset},
        {"instrument failure", le32(4063), 5, true, 1, unset},
        {"no answer", {}, 0, false, 255, unset},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Takes away the reply set by the row before. Without this the "no answer" row would still
        // be answered by the handler of the failure row.
        fake::on_write(nullptr);
        if (c.answered)
            answer_with(c.answer, c.status);
        int32_t size = unset;
        EXPECT_EQ(M21_File_Info(h, "meas/last.dat", &size, 1), c.result);
        EXPECT_EQ(size, c.size);
    }
}

// The number of bytes copied is the smallest of the count in the answer, the data carried and the
// length requested, and a negative count copies none.
TEST_F(M21, ReadFileCopiesNoMoreThanCarriedOrRequested) {
    struct Case {
        const char *what;
        Bytes answer;
        uint8_t status;
        int32_t length; // requested
        int32_t result;
        size_t copied;
        // Count reported to the caller. It is limited by the data carried but not by the requested
        // length: a count of 10 with a length of 4 copies 4 bytes and still reports 10, so it must
        // not be taken as the number of bytes in the buffer.
        int32_t count;
    };
    // With the four count bytes this makes a payload of 4000, the longest that is accepted here;
    // the row with 3997 bytes is one over.
    const Bytes data = pattern(3996, 0x30);
    // Count and carried data are set separately so that a row can make them disagree. `carried`
    // may not exceed the 3996 bytes of `data`.
    auto answer = [&](int32_t count, size_t carried) {
        return cat(le32(count), Bytes(data.begin(), data.begin() + long(carried)));
    };
    const Case cases[] = {
        {"typical", answer(3, 3), 0, 16, 0, 3, 3},
        {"full answer", answer(3996, 3996), 0, 4000, 0, 3996, 3996},
        {"count above carried data", answer(100, 5), 0, 16, 0, 5, 5},
        {"count above requested length", answer(10, 10), 0, 4, 0, 4, 10},
        {"count 0", answer(0, 5), 0, 16, 0, 0, 0},
        {"count -1", answer(-1, 5), 0, 16, 0, 0, -1},
        {"answer shorter than the count", {5, 0}, 0, 16, 0, 0, 0},
        {"answer too long to hold", cat(le32(3), Bytes(3997, 0x30)), 0, 16, MXX_ERR_ANSWER_TOO_LONG,
         0, unset},
        {"instrument failure", answer(3, 3), 2, 16, 1, 0, unset},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes dest(4100, untouched);
        int32_t count = unset;
        answer_with(c.answer, c.status);
        EXPECT_EQ(M21_Read_File(h, "meas/meas0001.dat", dest.data(), 0, c.length, &count, 1),
                  c.result);
        EXPECT_EQ(count, c.count);
        Bytes want(dest.size(), untouched);
        std::copy_n(data.begin(), c.copied, want.begin());
        EXPECT_EQ(dest, want);
    }
}

TEST_F(M21, ReadFileWithoutCountOutStillCopies) {
    Bytes dest(8, untouched);
    answer_with(cat(le32(3), text_bytes("xyz")));
    EXPECT_EQ(M21_Read_File(h, "a", dest.data(), 0, 8, nullptr, 1), 0);
    EXPECT_EQ(dest, cat(text_bytes("xyz"), Bytes(5, untouched)));
}

// Exactly text_size bytes are written: the text up to its NUL or the end of the answer, then NULs.
// If the text fills the space there is no terminator, so "abcdef" with size 4 leaves "abcd" and
// the caller has to bound its reading.
TEST_F(M21, MemoryUsageTextIsBoundedByTextSizeAndAnswer) {
    struct Case {
        const char *what;
        Bytes answer;
        uint8_t status;
        int32_t text_size;
        int32_t result;
        int32_t usage;
        Bytes text; // the first text_size bytes; untouched behind them
    };
    const Bytes six = cat(le32(77), text_bytes(std::string("abcdef\0", 7)));
    // 2048 payload bytes without any NUL, so only the length of the answer can stop the copy. With
    // a text size of 2100 the remaining 56 bytes must be NULs.
    const Bytes unterminated = cat(le32(77), Bytes(2044, 'x'));
    // Unlike the size in M21_File_Info, a usage that is cut short is not an error: the missing
    // bytes count as 0, so 0x10 0x27 reads as 0x2710 = 10000.
    const Case cases[] = {
        {"text size 4 cuts without terminator", six, 0, 4, 0, 77, text_bytes("abcd")},
        {"text size 32 pads with NULs", six, 0, 32, 0, 77, cat(text_bytes("abcdef"), Bytes(26, 0))},
        {"text filling the answer, no terminator", unterminated, 0, 2100, 0, 77,
         cat(Bytes(2044, 'x'), Bytes(56, 0))},
        {"answer ends inside the text", cat(le32(77), text_bytes("abc")), 0, 8, 0, 77,
         cat(text_bytes("abc"), Bytes(5, 0))},
        {"answer shorter than the usage", {0x10, 0x27}, 0, 4, 0, 10000, Bytes(4, 0)},
        {"instrument failure", six, 1, 8, 1, unset, Bytes(8, untouched)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        int32_t usage = unset;
        Bytes text(2200, untouched);
        answer_with(c.answer, c.status);
        EXPECT_EQ(M21_Memory_Usage(h, &usage, (char *)text.data(), c.text_size, 1), c.result);
        EXPECT_EQ(usage, c.usage);
        Bytes want(text.size(), untouched);
        std::copy(c.text.begin(), c.text.end(), want.begin());
        EXPECT_EQ(text, want);
    }
}

// ---- Writing files --------------------------------------------------------------------------

TEST_F(M21, WriteFileLengths) {
    struct Case {
        int32_t length;
        bool with_data;
        int32_t result;
        bool sent;
    };
    const Case cases[] = {
        {4056, true, 0, true}, {0, false, 0, true},     {5, false, 0, true},
        {-1, true, -1, false}, {4057, true, -1, false}, {INT32_MIN, true, -1, false},
    };
    // Longer than 4057, so even the refused positive length stays within the array if it were
    // read.
    const Bytes data = pattern(4100, 0x20);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        // Counts all transport calls and not only writes, so a refused write may not even hook an
        // answer.
        const size_t before = fake::calls().size();
        EXPECT_EQ(M21_Write_File(h, "f.bin", 8, c.with_data ? data.data() : nullptr, c.length, 0),
                  c.result);
        if (!c.sent) {
            EXPECT_EQ(fake::calls().size(), before); // refused: nothing sent
            continue;
        }
        Bytes body(size_t(c.length), 0); // null data sends zeros
        if (c.with_data)
            body.assign(data.begin(), data.begin() + c.length);
        EXPECT_EQ(written(),
                  fake::make_frame(8210, cat(file_req("f.bin", 8, c.length), body), 800));
    }
    // The largest write fills a 4096-byte payload.
    EXPECT_EQ(M21_Write_File(h, "f.bin", 0, data.data(), 4056, 0), 0);
    // The 13 are the 12 header bytes and the check byte behind the payload.
    EXPECT_EQ(written().size(), 4096u + 13);
}

// ---- Identification -----------------------------------------------------------------------

TEST_F(M21, TestProbeAcceptsOnlyASerialAnswerStartingWithA) {
    // A header declaring no payload, followed by a stale 'A' that is not part of the frame.
    Bytes headless = fake::make_frame(9007, {'A'});
    // Sets the length to 0 while the 'A' stays in the buffer. The header check is then worked out
    // again, so the length is the only thing that tells the 'A' is not payload.
    mxx::put_u16(headless.data() + 6, 0);
    headless[11] = mxx::xor_bytes(headless.data(), 11);

    struct Case {
        const char *what;
        Bytes frame;
        int accepted;
    };
    // Accepted means code 9007 and a payload whose first byte is a capital 'A'. Both have to hold,
    // and the status has no say.
    const Case cases[] = {
        {"serial A...", fake::make_frame(9007, text_bytes("A1234567")), 1},
        {"status is not looked at", fake::make_frame(9007, text_bytes("A"), 0, 4), 1},
        {"serial B...", fake::make_frame(9007, text_bytes("B1234567")), 0},
        {"lower-case a", fake::make_frame(9007, text_bytes("a1234567")), 0},
        {"the request code", fake::make_frame(8007, text_bytes("A1234567")), 0},
        {"another answer", fake::make_frame(9001, text_bytes("A1234567")), 0},
        {"empty payload", fake::make_frame(9007), 0},
        {"no payload at all", headless, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Put back to 1 for each row, so that the 3 found below must come from this very call.
        MXX_set_cmd_num_try(h, 1);
        uint32_t kind = 0;
        EXPECT_EQ(M21_test_probe(h, c.frame.data(), &kind, 3), c.accepted);
        // The kind is written for refused frames too, so a caller has to go by the return value
        // and not by `kind`.
        EXPECT_EQ(kind, uint32_t(M21_DEVICE_KIND));
        EXPECT_EQ(kind, 10u);
        // Set whether or not the frame was accepted. It does not come from the last argument,
        // which happens to be 3 here: the next test passes 0 and still sees three writes.
        EXPECT_EQ(ctx()->num_try, 3);
    }
}

// A refused frame is enough to raise the number of tries. The answer is hooked once before the
// first write and unhooked once after the last, so it stays registered across all three.
TEST_F(M21, AfterATestProbeCommandsAreSentThreeTimes) {
    uint32_t kind = 0;
    const Bytes other = fake::make_frame(9007, text_bytes("B1234567"));
    EXPECT_EQ(M21_test_probe(h, other.data(), &kind, 0), 0);

    uint8_t state[4];
    EXPECT_EQ(M21_Get_State(h, state, 1), 255); // nobody answers
    EXPECT_EQ(fake::count("comm_write"), 3u);
    EXPECT_EQ(fake::count("comm_hook_response"), 1u);
    EXPECT_EQ(fake::count("comm_unhook_response"), 1u);
}

} // namespace

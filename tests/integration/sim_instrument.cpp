// SPDX-License-Identifier: MIT
// Every command of the simulated instrument: answer codes, sizes, payloads and refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "codes.h"
#include "instrument.h"
#include "mxx_frame.h"

using namespace vexsim;

namespace {

// Entry i gets the value 1000 - 7 * i and the flags i % 3, and its file is filled with the byte i,
// so a test can work out the expected bytes from the index alone. With n = 40 the last entry, 39,
// has the value 727 and flags 0.
sim_log small_log(int n) {
    sim_log log;
    for (int i = 0; i < n; ++i) {
        log.entries.push_back({uint32_t(1000 - i * 7), uint8_t(i % 3)});
        log.files[record_name(i)] = std::vector<uint8_t>(4063, uint8_t(i));
    }
    // Index -1 has a record name of its own, and the last record is stored there a second time.
    // This needs n of at least 1: for n = 0 both sides name the same key and an empty file would
    // appear.
    log.files[record_name(-1)] = log.files[record_name(n - 1)];
    // A file that belongs to no log entry, so the erase test can show that it survives.
    log.files["notes/readme.txt"] = {'h', 'i'};
    return log;
}

// The instrument copies param into its answer. Tests that check this pass a value other than the
// default 800.
frame req(uint16_t code, std::vector<uint8_t> payload = {}, uint16_t param = 800) {
    frame f;
    f.code = code;
    f.param = param;
    f.payload = std::move(payload);
    return f;
}

// The payload of commands that take one 32-bit number, low byte first: u32(5) is 5, 0, 0, 0.
// Negative arguments are cast by the caller and travel as two's complement.
std::vector<uint8_t> u32(uint32_t v) {
    std::vector<uint8_t> b(4);
    mxx::put_u32(b.data(), v);
    return b;
}

// Lays out the 40-byte file record: the name in bytes 0 to 31 padded with zeros, the offset at 32,
// the length at 36, then any data from byte 40. A longer name is cut at 32 bytes, and one of
// exactly 32 leaves no zero behind it.
std::vector<uint8_t> file_req(const std::string &name, int32_t offset = 0, int32_t length = 0,
                              std::vector<uint8_t> data = {}) {
    std::vector<uint8_t> b(40, 0);
    std::memcpy(b.data(), name.data(), std::min<size_t>(name.size(), 32));
    mxx::put_u32(b.data() + 32, uint32_t(offset));
    mxx::put_u32(b.data() + 36, uint32_t(length));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Six 32-bit numbers, 24 bytes in all, used both to set the clock and to compare what it reports.
std::vector<uint8_t> time_rec(int y, int mo, int d, int h, int mi, int s) {
    std::vector<uint8_t> b;
    for (int v : {y, mo, d, h, mi, s}) {
        auto w = u32(uint32_t(v));
        b.insert(b.end(), w.begin(), w.end());
    }
    return b;
}

// Each test gets a fresh instrument with 40 log entries, started at time 0. Time moves only
// through the now_ms a test passes in, so nothing here depends on the real clock.
struct fixture : ::testing::Test {
    instrument inst{instrument_config{}, small_log(40), 0};
    reply ask(uint16_t code, std::vector<uint8_t> payload = {}, int64_t now_ms = 0) {
        auto r = inst.handle(req(code, std::move(payload)), now_ms);
        // A missing answer is recorded as a failure, and an empty reply is returned so the test
        // can go on. Commands that should stay silent therefore have to call handle directly.
        EXPECT_TRUE(r.has_value()) << code;
        return r.value_or(reply{});
    }
};

} // namespace

using SimInstrument = fixture;

TEST_F(SimInstrument, AnswersEveryCommandWithItsCodePlus1000) {
    // The rows run in order on one instrument, so a row sees what earlier rows changed. 8206
    // erases the log and must stay last, because 8209 and 8211 read meas/meas0000.dat. Sizes
    // follow from the request: 8204 returns 32 entries of 5 bytes, 160 in all, and 8211 returns
    // 450 file bytes behind a 4-byte count, 454 in all.
    struct {
        uint16_t code;
        std::vector<uint8_t> payload;
        size_t answer_size;
    } cases[] = {
        {8001, {}, 8},
        {8002, {}, 24},
        {8003, time_rec(2020, 1, 2, 3, 4, 5), 0},
        {8007, {}, 8},
        {8008, {}, 4},
        {8021, {}, 0},
        {8100, {}, 4},
        {8101, {0x02, 0x01}, 64},
        {8102, {0, 0, 1, 2, 3}, 0},
        {8103, std::vector<uint8_t>(8, 1), 0},
        {8104, {'A', '9', '9', '9', '9', '9', '9', '9'}, 0},
        {8105, u32(9), 0},
        {8022, u32(3), 0},
        {8023, u32(4), 0},
        {8024, {}, 4},
        {8201, {}, 319},
        {8202, std::vector<uint8_t>(319, 0x11), 0},
        {8203, {}, 20},
        {8204, u32(0), 160},
        {8209, file_req("meas/meas0000.dat"), 40},
        {8210, file_req("x.bin", 0, 3, {1, 2, 3}), 0},
        {8211, file_req("meas/meas0000.dat", 0, 450), 454},
        {8212, {}, 4},
        {8213, {}, 1060},
        {8206, u32(0), 0},
    };
    for (const auto &c : cases) {
        // 1234 instead of the usual 800 shows that param is copied from the request and is not a
        // constant.
        auto r = inst.handle(req(c.code, c.payload, 1234), 0);
        ASSERT_TRUE(r) << c.code;
        EXPECT_EQ(r->code, c.code + 1000);
        EXPECT_EQ(r->param, 1234) << c.code;
        EXPECT_EQ(r->status, 0) << c.code;
        EXPECT_EQ(r->payload.size(), c.answer_size) << c.code;
    }
}

TEST_F(SimInstrument, RefusesWrongSizesUnknownCodesAndIgnoresAnswers) {
    // Sizes the commands do not take, several of them off by one from the accepted size. 8202
    // accepts 319 bytes, so 318 is refused, and so is 4319, although the answer to 8201 can be set
    // to that size.
    struct {
        uint16_t code;
        size_t size;
    } wrong[] = {{8001, 1},  {8002, 4},   {8003, 23},   {8007, 2}, {8101, 3},
                 {8102, 1},  {8103, 7},   {8104, 9},    {8105, 3}, {8022, 5},
                 {8201, 1},  {8202, 318}, {8202, 4319}, {8204, 3}, {8206, 0},
                 {8209, 39}, {8210, 39},  {8211, 41},   {8213, 4}};
    // A known command with a wrong size still answers under its own code plus 1000. Only the
    // status tells of the refusal, and no payload comes with it.
    for (const auto &w : wrong) {
        auto r = ask(w.code, std::vector<uint8_t>(w.size, 0));
        EXPECT_EQ(r.code, w.code + 1000);
        EXPECT_EQ(r.status, status::bad_request) << w.code << " with " << w.size;
        EXPECT_TRUE(r.payload.empty()) << w.code;
    }
    // A write whose length field disagrees with the data behind the record.
    EXPECT_EQ(ask(8210, file_req("x.bin", 0, 4, {1, 2, 3})).status, status::bad_request);

    // Unknown codes get the general reject code instead of code plus 1000, but param still comes
    // back. 9999 is in this group too, so being above 9000 is not enough to be taken for an
    // answer.
    for (uint16_t code : {0, 100, 8000, 8300, 0x3000, 9999}) {
        auto r = inst.handle(req(code, {}, 77), 0);
        ASSERT_TRUE(r) << code;
        EXPECT_EQ(r->code, code::reject) << code;
        EXPECT_EQ(r->param, 77);
    }
    // These get no reply at all, not even a reject. The 9xxx codes here are the instrument's own
    // answer codes: 9001 answers 8001.
    for (uint16_t code : {9001, 9007, 9211, 9213, 0x3001, 0x3002})
        EXPECT_FALSE(inst.handle(req(code), 0)) << code;
}

TEST_F(SimInstrument, IdentityAndTextFields) {
    EXPECT_EQ(ask(8007).payload, (std::vector<uint8_t>{'A', '1', '2', '3', '4', '5', '6', '7'}));
    EXPECT_EQ(ask(8001).payload, (std::vector<uint8_t>{'2', '.', '1', '5', 0, 0, 0, 0}));
    // A serial of two characters fills the rest of its 8-byte field with zeros, and the read below
    // returns those zeros as well.
    EXPECT_EQ(ask(8104, {'B', 'X', 0, 0, 0, 0, 0, 0}).status, 0);
    EXPECT_EQ(ask(8007).payload, (std::vector<uint8_t>{'B', 'X', 0, 0, 0, 0, 0, 0}));
    // The top bit is set, so this also shows that the number comes back as 32 unsigned bits.
    EXPECT_EQ(ask(8105, u32(0xA0B0C0D0)).status, 0);
    EXPECT_EQ(ask(8008).payload, u32(0xA0B0C0D0));

    instrument_config c;
    c.serial = "A12345678"; // too long for the field: goes out whole
    instrument odd(c, {}, 0);
    EXPECT_EQ(odd.handle(req(8007), 0)->payload.size(), 9u);
}

TEST_F(SimInstrument, ClockRunsAndIsSet) {
    auto get = [&](int64_t now) { return ask(8002, {}, now).payload; };
    EXPECT_EQ(get(0), time_rec(2017, 10, 27, 12, 0, 0));
    // 61999 ms is 61 whole seconds. The remaining 999 ms are cut off, not rounded up, which gives
    // 12:01:01.
    EXPECT_EQ(get(61999), time_rec(2017, 10, 27, 12, 1, 1));
    EXPECT_EQ(ask(8003, time_rec(2020, 2, 28, 23, 59, 59), 1000).status, 0);
    // The clock was set at 1000 ms, so 2500 ms have passed and two whole seconds count: 23:59:59
    // becomes 00:00:01 on the next day. That day is 29 February, since 2020 is a leap year.
    EXPECT_EQ(get(3500), time_rec(2020, 2, 29, 0, 0, 1));
    // A date that does not exist is refused and leaves the clock alone.
    EXPECT_EQ(ask(8003, time_rec(2021, 2, 29, 0, 0, 0), 3500).status, status::bad_request);
    EXPECT_EQ(get(3500), time_rec(2020, 2, 29, 0, 0, 1));

    instrument_config c;
    c.frozen_clock = true;
    instrument frozen(c, {}, 0);
    // An hour after the start, the frozen clock still shows its starting time.
    EXPECT_EQ(frozen.handle(req(8002), 3600000)->payload, time_rec(2017, 10, 27, 12, 0, 0));
}

TEST_F(SimInstrument, StateParamsAndExternalFlash) {
    EXPECT_EQ(ask(8023, u32(5)).status, 0);
    EXPECT_EQ(ask(8024).payload, u32(5));
    // Sent as 0xFFFFFFFD. The event number has to be read back as signed to give -3.
    EXPECT_EQ(ask(8022, u32(uint32_t(-3))).status, 0);
    EXPECT_EQ(inst.last_event(), -3);

    auto params = ask(8201).payload;
    // The number at offset 94 of the parameter block is the count of log entries, 40 in this
    // fixture.
    EXPECT_EQ(mxx::get_u32(params.data() + 94), 40u);
    std::vector<uint8_t> block(319);
    // The pattern also covers bytes 94 to 97, where it differs from the count, so a write that
    // reached the count would show below.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = uint8_t(i * 3);
    EXPECT_EQ(ask(8202, block).status, 0);
    params = ask(8201).payload;
    // Everything around the count must be stored as written: bytes 0 to 93 here, then 98 to 318.
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + 94, params.begin()));
    EXPECT_TRUE(std::equal(block.begin() + 98, block.end(), params.begin() + 98));
    EXPECT_EQ(mxx::get_u32(params.data() + 94), 40u) << "the count follows the log, not the write";

    std::vector<uint8_t> w = {0xC0, 0xFF}; // address 0xFFC0: the last 64 bytes
    for (int i = 0; i < 64; ++i)
        w.push_back(uint8_t(i));
    EXPECT_EQ(ask(8102, w).status, 0);
    auto rd = ask(8101, {0xC0, 0xFF}).payload;
    // The first two bytes of the write are the address, low byte first, and are not part of the
    // stored data.
    EXPECT_EQ(rd, std::vector<uint8_t>(w.begin() + 2, w.end()));
    // A read covers 64 bytes, so from 0xFFC1 it would end at 0x10001, one past the 64 KiB range.
    EXPECT_EQ(ask(8101, {0xC1, 0xFF}).status, status::out_of_range);
    w[0] = 0xC1; // one byte further: the write would run past the end
    EXPECT_EQ(ask(8102, w).status, status::out_of_range);
    EXPECT_EQ(ask(8100).payload, u32(0));
    // After 8100 the bytes written above read as 0xFF.
    EXPECT_EQ(ask(8101, {0xC0, 0xFF}).payload, std::vector<uint8_t>(64, 0xFF));
}

TEST(SimInstrumentParams, CountOverrideAndAnswerSize) {
    instrument_config c;
    // More than the three entries in the log and more than 16 bits can hold, so the test sees both
    // the override and the full 32-bit field.
    c.reported_count = 70000;
    c.params_answer_size = 4319;
    instrument inst(c, small_log(3), 0);
    auto p = inst.handle(req(8201), 0)->payload;
    // The longer answer keeps the count at offset 94.
    ASSERT_EQ(p.size(), 4319u);
    EXPECT_EQ(mxx::get_u32(p.data() + 94), 70000u);
}

TEST_F(SimInstrument, EntryListSlices) {
    // One answer carries at most 32 entries, so the 40 entries take two requests: 32 from index 0
    // and 8 from index 32. A start at or past the end is not an error and gives an empty list with
    // status 0.
    struct {
        int32_t first;
        size_t entries;
    } cases[] = {{0, 32}, {32, 8}, {39, 1}, {40, 0}, {100000, 0}};
    for (const auto &c : cases) {
        auto r = ask(8204, u32(uint32_t(c.first)));
        EXPECT_EQ(r.status, 0);
        ASSERT_EQ(r.payload.size(), c.entries * 5) << "first " << c.first;
        for (size_t k = 0; k < c.entries; ++k) {
            // Position k in the answer is log index first + k. Each entry is a 32-bit value
            // followed by one flags byte.
            int i = c.first + int(k);
            EXPECT_EQ(mxx::get_u32(r.payload.data() + 5 * k), uint32_t(1000 - i * 7));
            EXPECT_EQ(r.payload[5 * k + 4], i % 3);
        }
    }
    // Unlike a start that is too large, a negative one is refused.
    EXPECT_EQ(ask(8204, u32(uint32_t(-1))).status, status::bad_request);
}

TEST_F(SimInstrument, FileSystemCommands) {
    auto info = [&](const std::string &name) { return ask(8209, file_req(name)); };
    auto r = info("meas/meas0039.dat");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(mxx::get_u32(r.payload.data()), 4063u);
    EXPECT_EQ(info("meas/meas0040.dat").status, status::no_such_file);

    // A 32-byte name has no terminator in the request.
    std::string long_name = "abcdefghijklmnopqrstuvwxyz012345";
    EXPECT_EQ(ask(8210, file_req(long_name, 0, 5, {'h', 'e', 'l', 'l', 'o'})).status, 0);
    // Writing at offset 10 of a 5-byte file leaves a gap at bytes 5 to 9. The file grows to 12
    // bytes, and the read below finds zeros in the gap.
    EXPECT_EQ(ask(8210, file_req(long_name, 10, 2, {'!', '!'})).status, 0);
    EXPECT_EQ(mxx::get_u32(info(long_name).payload.data()), 12u);
    // Asking for 100 bytes of a 12-byte file is allowed. The count in front says how many really
    // follow.
    auto rd = ask(8211, file_req(long_name, 0, 100)).payload;
    EXPECT_EQ(
        rd, (std::vector<uint8_t>{12, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', 0, 0, 0, 0, 0, '!', '!'}));
    // A single byte is refused because of where it would land, 1 MiB into the file.
    EXPECT_EQ(ask(8210, file_req("big", 1 << 20, 1, {0})).status, status::no_space);

    auto mem = ask(8016).payload;
    ASSERT_GT(mem.size(), 5u);
    // The answer starts with a 32-bit byte count and ends with a zero byte.
    EXPECT_EQ(mem.back(), 0);
    EXPECT_EQ(mxx::get_u32(mem.data()), uint32_t(inst.fs_bytes()));

    // The erase must show in each view of the log: the count, the entry list, the record files and
    // the copy of the last record.
    EXPECT_EQ(ask(8206, u32(0)).status, 0);
    EXPECT_EQ(mxx::get_u32(ask(8201).payload.data() + 94), 0u);
    EXPECT_TRUE(ask(8204, u32(0)).payload.empty());
    EXPECT_EQ(info("meas/meas0000.dat").status, status::no_such_file);
    EXPECT_EQ(info("meas/last.dat").status, status::no_such_file);
    EXPECT_EQ(info("notes/readme.txt").status, 0) << "only the log goes";
}

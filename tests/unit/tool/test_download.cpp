// SPDX-License-Identifier: MIT
// Downloading the measurement log: entry table, listing, download order, record reads and
// their failures.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "capture_stdout.h"
#include "record_builder.h"
#include "tool_test_support.h"
#include "tool_under_test.h"

namespace {

using ToolDownload = ToolTest;

// Runs the download functions of the tool against the scripted instrument and checks three things:
// the printed text, the returned result and the requests that reached the instrument. A test first
// scripts inst(), then runs the download inside capture_stdout(), and only afterwards looks at the
// result and at calls(). Tests that loop over cases call reset() for each one, since counters and
// script would otherwise carry over. Results start at -2, which is neither the 0 of success nor
// the -1 of failure, so a result that was not stored shows up.
std::string download_all(int &result) {
    int32_t handle = fake_vexmo::instrument().handle;
    return capture_stdout([&] { result = tool::download_all_meas(handle); });
}

const std::string empty_log = "Downloading entry table(0 entries)...\nDone.\n\nEntries:\n\n\n";

// The entry count stays 0 although the table holds two entries, so any listing or request would
// show that something other than the count was used. In the unfilled case the call succeeds
// without writing the block, and the program sees only what it put there itself.
TEST_F(ToolDownload, EmptyLogSendsNoEntryRequest) {
    for (bool filled : {true, false}) { // unfilled: the block was answered but not copied
        fake_vexmo::reset();
        inst().params_filled = filled;
        inst().entries = {entry(1), entry(2)};
        int result = -2;
        EXPECT_EQ(download_all(result), empty_log) << "filled " << filled;
        EXPECT_EQ(result, 0);
        EXPECT_EQ(calls().params, 1);
        EXPECT_TRUE(calls().entry_list_firsts.empty());
        EXPECT_TRUE(calls().reads.empty());
    }
}

// The counts sit on both sides of the slice borders: 32 entries still fit one request, while the
// 33rd needs a second one starting at 32.
TEST_F(ToolDownload, TableIsFetchedInSlicesOf32) {
    struct Case {
        uint32_t count;
        std::vector<int32_t> firsts;
    } cases[] = {{1, {0}}, {32, {0}}, {33, {0, 32}}, {64, {0, 32}}, {65, {0, 32, 64}}};
    for (const auto &c : cases) {
        fake_vexmo::reset();
        inst().entry_count = c.count;
        int result = -2;
        download_all(result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(calls().entry_list_firsts, c.firsts) << "N = " << c.count;
    }
}

// The listing keeps table order, the download sorts by value. Values 5, 0, 3, 5, 17 are fetched as
// indices 2, 0, 3, 4: the zero is skipped in both, and the two fives keep their table order. The
// note depends on the lowest bit of the second argument, since 0xFE prints none while 1 and 0x03
// do.
TEST_F(ToolDownload, ListsPositiveEntriesAndDownloadsByAscendingValue) {
    inst().entry_count = 5;
    inst().entries = {entry(5, 0xFE), entry(0, 1), entry(3), entry(5, 1), entry(17, 0x03)};
    int result = -2;
    EXPECT_EQ(download_all(result), "Downloading entry table(5 entries)...\n"
                                    "Done.\n"
                                    "\n"
                                    "Entries:\n"
                                    "    [0000] : 5 \n"
                                    "    [0002] : 3 \n"
                                    "    [0003] : 5  note\n"
                                    "    [0004] : 17  note\n"
                                    "\n"
                                    "\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(records_read(), (std::vector<std::string>{"meas/meas0002.dat", "meas/meas0000.dat",
                                                        "meas/meas0003.dat", "meas/meas0004.dat"}));
}

// Listing and download treat the top bit differently. 0x80000000 and 0x80000001 are missing from
// the listing, as if negative, yet they are downloaded after 2 and 7, as large unsigned values.
// 0xFFFFFFFF is left out of both.
TEST_F(ToolDownload, HighBitValuesComeLastAndAllOnesNever) {
    inst().entry_count = 5;
    inst().entries = {entry(0x80000000u), entry(7), entry(0xFFFFFFFFu), entry(2),
                      entry(0x80000001u, 1)};
    int result = -2;
    EXPECT_EQ(download_all(result), "Downloading entry table(5 entries)...\nDone.\n\nEntries:\n"
                                    "    [0001] : 7 \n"
                                    "    [0003] : 2 \n"
                                    "\n\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(records_read(), (std::vector<std::string>{"meas/meas0003.dat", "meas/meas0001.dat",
                                                        "meas/meas0000.dat", "meas/meas0004.dat"}));
}

// The printed count is the raw one, shown as signed, so 0xFFFFFFFF appears as -1, while the
// fetching stops at 65536 entries.
TEST_F(ToolDownload, CountBeyondTheTableUsesTheFirst65536Entries) {
    struct Case {
        uint32_t count;
        const char *shown;
    } cases[] = {{70000, "70000"}, {0xFFFFFFFFu, "-1"}};
    for (const auto &c : cases) {
        fake_vexmo::reset();
        inst().entry_count = c.count;
        inst().entries.assign(70000, entry(0));
        // The last index inside the limit, and the only one expected in the listing and the
        // download.
        inst().entries[65535] = entry(9, 1);
        inst().entries[65536] = entry(1); // beyond the table: never fetched
        int result = -2;
        EXPECT_EQ(download_all(result), std::string("Downloading entry table(") + c.shown +
                                            " entries)...\nDone.\n\nEntries:\n"
                                            "    [65535] : 9  note\n\n\n");
        EXPECT_EQ(result, 0);
        // 65536 entries in slices of 32 make 2048 requests, the last starting at 2047 * 32 =
        // 65504. The assertion on the size also guards the back() that follows.
        ASSERT_EQ(calls().entry_list_firsts.size(), 2048u);
        EXPECT_EQ(calls().entry_list_firsts.back(), 65504);
        EXPECT_EQ(records_read(), std::vector<std::string>{"meas/meas65535.dat"});
    }
}

// A failed parameter request stops before the first line is printed. With 40 entries two slices
// are needed, so failing the second leaves the opening line but no "Done." and no listing.
TEST_F(ToolDownload, RequestFailuresStopBeforeTheListing) {
    struct Case {
        const char *name;
        int32_t params_result;
        int entry_list_fail_call;
        std::string expected;
        size_t entry_requests;
    } cases[] = {
        {"parameter block", 1, 0, "Command download_all_meas error(code=1)!\n", 0},
        {"second slice", 0, 2,
         "Downloading entry table(40 entries)...\nCommand download_all_meas error(code=255)!\n", 2},
    };
    for (const auto &c : cases) {
        fake_vexmo::reset();
        inst().entry_count = 40;
        inst().entries = {entry(1)};
        inst().params_result = c.params_result;
        inst().entry_list_fail_call = c.entry_list_fail_call;
        int result = -2;
        EXPECT_EQ(download_all(result), c.expected) << c.name;
        EXPECT_EQ(result, -1);
        EXPECT_EQ(calls().entry_list_firsts.size(), c.entry_requests);
        EXPECT_TRUE(calls().reads.empty());
    }
}

// A full record takes ten reads, nine of 450 bytes and one of 13, so read 11 opens the second
// record. The first record's printout must survive, and the third record must not be requested.
TEST_F(ToolDownload, FailedSecondRecordKeepsTheFirstAndStops) {
    inst().entry_count = 3;
    inst().entries = {entry(1), entry(2), entry(3)};
    inst().files["meas/meas0000.dat"] = encode_record(example_single());
    inst().read_fail_call = 11; // first read of the second record
    inst().read_fail_result = 255;
    int result = -2;
    EXPECT_EQ(download_all(result), "Downloading entry table(3 entries)...\nDone.\n\nEntries:\n"
                                    "    [0000] : 1 \n"
                                    "    [0001] : 2 \n"
                                    "    [0002] : 3 \n"
                                    "\n\n" +
                                        example_single_text +
                                        "Command download_record error(code=255)!\n"
                                        "\n"
                                        "Error downloading data!\n");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(calls().reads.size(), 11u);
}

// A read that succeeds with 0 bytes fails the record without a "Command download_record" line;
// only the closing error is printed. One logged read shows that the program does not retry.
TEST_F(ToolDownload, EmptyReadEndsTheDownloadSilently) {
    inst().entry_count = 2;
    inst().entries = {entry(1), entry(2)};
    inst().delivery = [](int32_t, int32_t, int32_t) { return 0; };
    int result = -2;
    EXPECT_EQ(download_all(result), "Downloading entry table(2 entries)...\nDone.\n\nEntries:\n"
                                    "    [0000] : 1 \n"
                                    "    [0001] : 2 \n"
                                    "\n\n"
                                    "\n"
                                    "Error downloading data!\n");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(calls().reads.size(), 1u);
}

// A record followed by a guard: nothing may land behind the 4063 bytes.
struct GuardedRecord {
    uint8_t record[fake_vexmo::record_size];
    // Larger than the worst overrun: a full 450-byte chunk written at offset 4050 would end 437
    // bytes past the record.
    uint8_t guard[512];
};

// Neighbouring bytes differ by 7 modulo 256 and the pattern repeats only after 256 bytes, so a
// chunk stored at the offset of a nearby one shows up in the comparison.
std::vector<uint8_t> patterned_file() {
    std::vector<uint8_t> file(fake_vexmo::record_size);
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = uint8_t(i * 7 + 3);
    return file;
}

// Short reads must advance by the delivered count, not by the requested one. At 100 bytes per
// read, 40 reads reach offset 4000 and the 41st brings the remaining 63.
TEST_F(ToolDownload, RecordIsReadIn450ByteRequests) {
    struct Case {
        int32_t per_read;
        size_t reads;
        int32_t last_offset;
        int32_t last_delivered;
    } cases[] = {{450, 10, 4050, 13}, {100, 41, 4000, 63}};
    for (const auto &c : cases) {
        fake_vexmo::reset();
        inst().files["meas/meas0007.dat"] = patterned_file();
        int32_t per_read = c.per_read;
        inst().delivery = [per_read](int32_t, int32_t length, int32_t remaining) {
            return std::min({per_read, length, remaining});
        };
        GuardedRecord dest;
        std::memset(&dest, 0xC3, sizeof dest);
        int result = -2;
        EXPECT_EQ(capture_stdout([&] { result = tool::download_record(7, 7, dest.record); }), "");
        EXPECT_EQ(result, 0);
        ASSERT_EQ(calls().reads.size(), c.reads) << "per read " << c.per_read;
        for (const auto &r : calls().reads) {
            EXPECT_EQ(r.name, "meas/meas0007.dat");
            // The request length stays 450 even at the end, where fewer bytes are left.
            EXPECT_EQ(r.length, 450);
        }
        EXPECT_EQ(calls().reads.back().offset, c.last_offset);
        EXPECT_EQ(calls().reads.back().delivered, c.last_delivered);
        // The whole record is compared, so a gap or overlap between chunks fails even when the
        // number of reads is right.
        EXPECT_EQ(std::vector<uint8_t>(dest.record, dest.record + sizeof dest.record),
                  patterned_file());
        EXPECT_EQ(std::vector<uint8_t>(dest.guard, dest.guard + sizeof dest.guard),
                  std::vector<uint8_t>(sizeof dest.guard, 0xC3));
    }
}

// Index -1 selects the last measurement's file. Other indices are padded to four digits but never
// cut, so 65535 keeps all five. No files are scripted, because a missing name reads as zeros.
TEST_F(ToolDownload, RecordFileNames) {
    struct Case {
        int32_t index;
        const char *name;
    } cases[] = {{-1, "meas/last.dat"},
                 {0, "meas/meas0000.dat"},
                 {123, "meas/meas0123.dat"},
                 {9999, "meas/meas9999.dat"},
                 {65535, "meas/meas65535.dat"}};
    for (const auto &c : cases) {
        fake_vexmo::reset();
        GuardedRecord dest;
        int result = -2;
        capture_stdout([&] { result = tool::download_record(7, c.index, dest.record); });
        EXPECT_EQ(result, 0);
        ASSERT_FALSE(calls().reads.empty());
        EXPECT_EQ(calls().reads.front().name, c.name);
    }
}

// Each count is refused for its own reason: below zero, above the 450 requested, or beyond the
// record's end. At offset 4050 only 13 bytes are left, so 14 is one too many, and 450 is wrong
// there although it equals the request.
TEST_F(ToolDownload, ImpossibleDeliveredCountsAreFailedReads) {
    struct Case {
        const char *name;
        int32_t bad_offset; // the read that answers with the bad count
        int32_t count;
    } cases[] = {
        {"negative", 0, -1},
        {"most negative", 450, INT_MIN},
        {"more than requested", 0, 451},
        {"past the end of the record", 4050, 14},
        {"a full chunk at the end", 4050, 450},
    };
    for (const auto &c : cases) {
        fake_vexmo::reset();
        inst().files["meas/meas0001.dat"] = patterned_file();
        // The policy stays in the instrument after this pass of the loop, so it holds its own copy
        // of the case.
        Case bad = c;
        inst().delivery = [bad](int32_t offset, int32_t length, int32_t remaining) {
            return offset == bad.bad_offset ? bad.count : std::min(length, remaining);
        };
        GuardedRecord dest;
        std::memset(&dest, 0xC3, sizeof dest);
        int result = -2;
        EXPECT_EQ(capture_stdout([&] { result = tool::download_record(7, 1, dest.record); }),
                  "Command download_record error(code=-1)!\n")
            << c.name;
        EXPECT_EQ(result, -1);
        // The bad read must be the last one, with no further request after it.
        EXPECT_EQ(calls().reads.back().offset, c.bad_offset);
        // An untouched guard shows that the excess bytes were not written behind the record, even
        // when the fake copied a full chunk at its end.
        EXPECT_EQ(std::vector<uint8_t>(dest.guard, dest.guard + sizeof dest.guard),
                  std::vector<uint8_t>(sizeof dest.guard, 0xC3))
            << c.name;
    }
}

} // namespace

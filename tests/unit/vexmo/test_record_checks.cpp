// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "meas_record.h"
#include "record_checks.h"
#include "sha256.h"

#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A folder of n records (more than a few blocks) whose k-th holds bytes of its own: every
// fifth has no checksum, every seventh a wrong one, every eleventh no file.
struct record_folder {
    temp_dir d;
    std::vector<vexrec::entry_row> order;
    vexmo::checksum_map sums;
    explicit record_folder(int n) {
        fs::create_directories(d.path / "meas");
        for (int k = 0; k < n; ++k) {
            const vexrec::entry_row e{k, uint32_t(n - k), 0};
            order.push_back(e);
            // The name is relative to the folder, and the same string is the key in sums.
            const std::string file = vexrec::record_file_name(k);
            // k * 31 kept to a byte repeats after 256 records: 1 and 257 both fill with 31. The
            // first byte, k >> 8, tells them apart (0 and 1), so a record checked in place of
            // another shows in its bytes and its checksum.
            std::vector<uint8_t> bytes(vexrec::record_size, uint8_t(k * 31));
            bytes[0] = uint8_t(k >> 8);
            if (k % 11 != 0) {
                std::ofstream out(d.path / file, std::ios::binary);
                out.write(reinterpret_cast<const char *>(bytes.data()),
                          std::streamsize(bytes.size()));
            }
            // The test for five comes first, so record 35 has no checksum rather than a wrong one.
            // Record 0 has neither file nor checksum, and record 77 has a wrong checksum and no
            // file.
            if (k % 5 != 0)
                sums[file] = k % 7 == 0 ? std::string(64, '0')
                                        : vexmo::sha256_hex(bytes.data(), bytes.size());
        }
    }
};

TEST(RecordChecks, InOrderAndAsOneAtATimeWhateverTheThreads) {
    record_folder f(1000);
    // The reference is made by checking one record after another; each thread count must give the
    // same results in the same order.
    std::vector<vexmo::checked_record> alone;
    for (const auto &e : f.order)
        alone.push_back(vexmo::check_record(f.d.path, e, f.sums, {}));
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        size_t k = 0;
        vexmo::check_records_in_order(
            f.d.path, f.order, f.sums, {},
            [&](vexmo::checked_record &c) {
                // Inside the callback ASSERT_LT leaves only the callback, not the run. It keeps
                // alone[k] in range, and the count after the run shows whether there were too many
                // or too few calls.
                ASSERT_LT(k, alone.size());
                const auto &a = alone[k++];
                EXPECT_EQ(c.entry.index, a.entry.index);
                EXPECT_EQ(c.state, a.state) << c.file;
                EXPECT_EQ(c.problem, a.problem) << c.file;
                EXPECT_EQ(c.bytes, a.bytes) << c.file;
                EXPECT_EQ(c.sha256, a.sha256) << c.file;
            },
            threads);
        EXPECT_EQ(k, alone.size());
    }
    // Makes sure that the folder really held verified, missing and damaged records; otherwise the
    // comparisons above could agree without having tested much.
    size_t states[3] = {};
    for (const auto &a : alone)
        ++states[size_t(a.state)];
    EXPECT_GT(states[size_t(vexmo::record_state::verified)], 0u);
    EXPECT_GT(states[size_t(vexmo::record_state::missing)], 0u);
    EXPECT_GT(states[size_t(vexmo::record_state::damaged)], 0u);
}

TEST(RecordChecks, AFailingTakeStopsTheRunAndEveryThreadEnds) {
    record_folder f(900);
    // Stops at the first record, in the middle and at the last of the 900.
    for (size_t stop : {size_t(0), size_t(300), size_t(899)}) {
        SCOPED_TRACE(stop);
        size_t taken = 0;
        EXPECT_THROW(vexmo::check_records_in_order(
                         f.d.path, f.order, f.sums, {},
                         [&](vexmo::checked_record &) {
                             // taken counts the throwing call too, so stop + 1 at the end means
                             // that no record was handed over after the exception. The counter has
                             // no lock: the callback must not run on two threads at once.
                             if (taken++ == stop)
                                 throw std::runtime_error("stop");
                         },
                         4),
                     std::runtime_error);
        EXPECT_EQ(taken, stop + 1);
    }
}

TEST(RecordChecks, NothingToCheckTakesNothing) {
    temp_dir d;
    size_t taken = 0;
    // With no records the call must still return, without calling back even once.
    vexmo::check_records_in_order(d.path, {}, {}, {}, [&](vexmo::checked_record &) { ++taken; });
    EXPECT_EQ(taken, 0u);
}

} // namespace

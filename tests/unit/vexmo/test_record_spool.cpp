// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <stdexcept>

#include "meas_record.h"
#include "record_spool.h"

#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> numbered_record(size_t k) {
    std::vector<uint8_t> bytes(vexrec::record_size);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(k * 31 + i);
    return bytes;
}

size_t files_in(const fs::path &dir) {
    size_t n = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(dir))
        ++n;
    return n;
}

// Records come back whole and in order whether held in memory, in the temporary file, or split
// between them across the file's chunks; the temporary exists only when memory was not enough
// and goes with the spool.
TEST(RecordSpool, GivesBackEachRecordInOrderFromMemoryAndFile) {
    struct spool_case {
        size_t held_records, records;
        bool file;
    } cases[] = {{0, 40, true}, {3, 40, true}, {40, 40, false}, {100, 1, false}, {0, 16, true}};
    for (const auto &c : cases) {
        temp_dir d;
        {
            vexmo::record_spool spool(d.path / ".rows", c.held_records * vexrec::record_size);
            for (size_t k = 0; k < c.records; ++k)
                spool.put(numbered_record(k).data());
            std::vector<uint8_t> back(vexrec::record_size);
            for (size_t k = 0; k < c.records; ++k) {
                spool.get(back.data());
                ASSERT_EQ(back, numbered_record(k)) << c.held_records << " held, record " << k;
            }
            EXPECT_EQ(files_in(d.path), c.file ? 1u : 0u) << c.held_records << " held";
            EXPECT_THROW(spool.get(back.data()), std::logic_error);
            EXPECT_THROW(spool.put(back.data()), std::logic_error);
        }
        EXPECT_EQ(files_in(d.path), 0u) << c.held_records << " held";
    }
}

} // namespace

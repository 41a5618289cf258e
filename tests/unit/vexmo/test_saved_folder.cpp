// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fstream>

#include "instrument.h"
#include "saved_folder.h"

#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(SavedFolder, RecordOrderKeepsEveryRecordOnce) {
    std::vector<vexrec::entry_row> table = {{0, 5, 0}, {1, 0, 0},          {2, 3, 1},
                                            {3, 5, 0}, {4, 0xFFFFFFFF, 0}, {5, 0x80000000, 0}};
    auto order = vexmo::record_entries(table);
    std::vector<int32_t> indices;
    for (const auto &e : order)
        indices.push_back(e.index);
    EXPECT_EQ(indices, (std::vector<int32_t>{2, 0, 3, 5, 4}));
}

TEST(SavedFolder, FolderNameCannotLeaveTheCurrentFolder) {
    struct row {
        const char *serial, *folder;
    };
    const row rows[] = {{"A1234567", "A1234567"},
                        {"../../etc", "______etc"},
                        {"A/B\\C", "A_B_C"},
                        {"", "instrument"},
                        {"..", "__"}};
    for (const auto &r : rows)
        EXPECT_EQ(vexmo::folder_name_for(r.serial), r.folder) << r.serial;
}

TEST(SavedFolder, AtomicWriteReplacesWholeAndLeavesNoPart) {
    temp_dir d;
    fs::path file = d.path / "meas0001.dat";
    vexmo::write_text_atomic(file, "old contents");
    vexmo::write_text_atomic(file, "new");
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "new");
    EXPECT_FALSE(fs::exists(d.path / "meas0001.dat.part"));
    EXPECT_THROW(vexmo::write_text_atomic(d.path / "no" / "such" / "file", "x"),
                 std::runtime_error);
}

TEST(SavedFolder, ChecksumsReadBackAndForeignLinesAreIgnored) {
    temp_dir d;
    std::string a(64, 'a'), b(64, 'b');
    vexmo::write_checksums(d.path, {{"meas/meas0001.dat", a}});
    vexmo::append_checksum(d.path, "meas/meas0002.dat", b);
    {
        std::ofstream out(d.path / "SHA256SUMS", std::ios::app);
        out << "not a checksum line\n" << std::string(64, 'Z') << "  meas/meas0003.dat\n";
    }
    auto sums = vexmo::read_checksums(d.path);
    EXPECT_EQ(sums, (vexmo::checksum_map{{"meas/meas0001.dat", a}, {"meas/meas0002.dat", b}}));
}

TEST(SavedFolder, RecordFilesOfAnotherSizeAreRefused) {
    temp_dir d;
    std::vector<uint8_t> bytes;
    std::string problem;
    EXPECT_FALSE(vexmo::load_record(d.path, "meas/meas0000.dat", bytes, problem));
    EXPECT_EQ(problem, "missing");
    fs::create_directories(d.path / "meas");
    std::string short_record(4062, 'x');
    vexmo::write_text_atomic(d.path / "meas/meas0000.dat", short_record);
    EXPECT_FALSE(vexmo::load_record(d.path, "meas/meas0000.dat", bytes, problem));
    EXPECT_NE(problem.find("4062"), std::string::npos) << problem;
    vexmo::write_text_atomic(d.path / "meas/meas0000.dat", short_record + "y");
    EXPECT_TRUE(vexmo::load_record(d.path, "meas/meas0000.dat", bytes, problem));
    EXPECT_EQ(bytes.back(), 'y');
}

TEST(InstrumentClock, SetTimesAreValidCivilTimes) {
    struct row {
        const char *text;
        bool ok;
    };
    const row rows[] = {{"2026-12-16 09:41:07", true},  {"2026-12-16T09:41:07", true},
                        {"2024-02-29 00:00:00", true},  {"2025-02-29 00:00:00", false},
                        {"2026-13-01 00:00:00", false}, {"2026-12-16 24:00:00", false},
                        {"2026-12-16 09:41", false},    {"2026-12-16 09:41:07x", false},
                        {"1999-12-31 23:59:59", false}, {"now", false}};
    for (const auto &r : rows) {
        M17_time_rec t{};
        EXPECT_EQ(vexmo::parse_civil_time(r.text, t), r.ok) << r.text;
    }
    M17_time_rec t{};
    ASSERT_TRUE(vexmo::parse_civil_time("2026-12-16 09:41:07", t));
    EXPECT_EQ(vexmo::iso_of(t), "2026-12-16T09:41:07");
}

} // namespace

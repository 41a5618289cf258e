// SPDX-License-Identifier: MIT
// Logs kept in a folder: save and load round trip, and hand-written manifests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "log_folder.h"
#include "log_gen.h"

using namespace vexsim;
namespace fs = std::filesystem;

namespace {

struct temp_dir {
    fs::path path;
    temp_dir() {
        // mkdtemp writes the chosen name over the X characters, so the template must be a writable
        // array.
        char tmpl[] = "/tmp/vexmo-sim-test-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~temp_dir() { fs::remove_all(path); }
};

void write(const fs::path &p, const std::string &text) {
    // Lets tests write to names such as meas/meas0000.dat without making the folder first.
    fs::create_directories(p.parent_path());
    // Binary mode keeps the line ends exactly as the test wrote them.
    std::ofstream(p, std::ios::binary) << text;
}

} // namespace

TEST(SimLogFolder, SaveThenLoadGivesTheSameLog) {
    temp_dir dir;
    sim_log log = generate_log(11).log;
    // The header fields get values of their own, so a field lost while saving or loading shows up
    // in the comparison.
    log.serial = "A7777777";
    log.fw = "3.01";
    log.model_rev = 12;
    log.time = civil_time{2019, 12, 31, 23, 59, 58};
    // Saving, loading and parsing return an error text, and an empty one means success.
    ASSERT_EQ(save_log_folder(log, dir.path.string()), "");
    for (const auto &f : log.files)
        EXPECT_EQ(fs::file_size(dir.path / f.first), 4063u) << f.first;
    sim_log back;
    ASSERT_EQ(load_log_folder(dir.path.string(), back), "");
    EXPECT_EQ(back.entries, log.entries);
    EXPECT_EQ(back.files, log.files);
    EXPECT_EQ(back.serial, log.serial);
    EXPECT_EQ(back.fw, log.fw);
    EXPECT_EQ(back.model_rev, log.model_rev);
    EXPECT_EQ(back.time, log.time);
}

TEST(SimLogFolder, HandWrittenManifest) {
    temp_dir dir;
    // Mixes what a person may type: a comment, a CRLF line end, indices out of order, and values
    // in negative decimal or hex. Index 1 is left out on purpose.
    write(dir.path / manifest_name, "# two records\r\nserial B0000001\n"
                                    "0 5 1\n"
                                    "3 -2 0\n"
                                    "2 0xFFFFFFFF 6\n");
    write(dir.path / "meas/meas0000.dat", std::string(4063, 'x'));
    write(dir.path / "meas/meas0003.dat",
          std::string(100, 'y')); // short files are kept as they are
    sim_log log;
    ASSERT_EQ(load_log_folder(dir.path.string(), log), "");
    // The highest index is 3, so the log has four entries. The missing index 1 becomes an entry
    // with value 0 and flags 0.
    ASSERT_EQ(log.entries.size(), 4u);
    EXPECT_EQ(log.entries[0], (log_entry{5, 1}));
    EXPECT_EQ(log.entries[1], (log_entry{0, 0}));
    EXPECT_EQ(log.entries[2], (log_entry{0xFFFFFFFFu, 6}));
    // -2 is stored as its 32-bit pattern, 0xFFFFFFFE.
    EXPECT_EQ(log.entries[3], (log_entry{0xFFFFFFFEu, 0}));
    EXPECT_EQ(log.serial, "B0000001");
    // Entry 2 has a value but no file, and the folder still loads.
    EXPECT_EQ(log.files.size(), 2u);
    EXPECT_EQ(log.files.at("meas/meas0003.dat").size(), 100u);
}

TEST(SimLogFolder, ManifestErrorsNameTheLine) {
    struct {
        const char *text;
        const char *error_part;
    } cases[] = {
        {"0 1\n", "line 1"},
        {"0 1 2 3\n", "line 1"},
        {"\n65536 1 0\n", "line 2: index"},
        {"0 4294967296 0\n", "value"},
        {"0 1 256\n", "flags"},
        {"0 x 0\n", "value"},
        {"time 2021-02-29 00:00:00\n", "time"},
        {"count 2\n5 1 0\n", "count 2"},
        {"count 70000\n", "count"},
        {"model_rev -1\n", "model_rev"},
    };
    for (const auto &c : cases) {
        sim_log log;
        std::string err = parse_manifest(c.text, log);
        EXPECT_NE(err.find(c.error_part), std::string::npos) << c.text << " gave: " << err;
    }
    sim_log log;
    // A count larger than the listed indices fills the log up to that size, here 40 entries
    // although only index 3 is given.
    EXPECT_EQ(parse_manifest("count 40\n3 1 1\n", log), "");
    EXPECT_EQ(log.entries.size(), 40u);
}

TEST(SimLogFolder, RefusesWhatItCannotServe) {
    temp_dir dir;
    sim_log log;
    // The folder exists but is empty, and the error must name the file that is missing.
    EXPECT_NE(load_log_folder(dir.path.string(), log).find("manifest.txt"), std::string::npos);
    write(dir.path / manifest_name, "0 1 0\n");
    // 41 characters with the folder part, more than the 32-byte name field of a file request can
    // carry. The manifest is valid, so the name is the only reason to refuse.
    write(dir.path / "meas/a-file-name-that-is-far-too-long.dat", "x");
    EXPECT_NE(load_log_folder(dir.path.string(), log).find("longer than 32"), std::string::npos);

    temp_dir out;
    sim_log escaping;
    escaping.files["../outside.dat"] = {1};
    EXPECT_NE(save_log_folder(escaping, out.path.string()), "");
    // Besides the error, nothing may have been written next to the target folder.
    EXPECT_FALSE(fs::exists(out.path.parent_path() / "outside.dat"));
}

// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <vector>

#include <sys/stat.h>

#include "instrument.h"
#include "file_io.h"
#include "folder_file.h"
#include "folder_downloads.h"
#include "saved_folder.h"
#include "saved_log.h"

#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A file that is missing or cannot be opened reads as an empty string, so callers compare the
// result with text that is not empty.
std::string read_text(const fs::path &path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The second number of each row decides both place and presence: 3 (row 2) comes first, the two 5s
// keep their table order (0, then 3), and row 1 with its 0 is left out. The two large values sort
// as unsigned; read as signed, 0x80000000 and 0xFFFFFFFF would be negative and lead the list.
TEST(SavedFolder, RecordOrderKeepsEveryRecordOnce) {
    std::vector<vexrec::entry_row> table = {{0, 5, 0}, {1, 0, 0},          {2, 3, 1},
                                            {3, 5, 0}, {4, 0xFFFFFFFF, 0}, {5, 0x80000000, 0}};
    auto order = vexmo::record_entries(table);
    std::vector<int32_t> indices;
    for (const auto &e : order)
        indices.push_back(e.index);
    EXPECT_EQ(indices, (std::vector<int32_t>{2, 0, 3, 5, 4}));
}

// Dots and both kinds of slash each become one underscore, so the length is kept: "../../etc" has
// six such characters and gives six underscores before "etc". An empty serial falls back to a
// fixed name, because an empty one would name the parent folder itself.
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
    // The first text is longer than the second on purpose: writing "new" over "old contents"
    // without dropping the rest would read back as "new contents".
    vexmo::write_text_atomic(file, "old contents");
    vexmo::write_text_atomic(file, "new");
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "new");
    EXPECT_FALSE(fs::exists(d.path / "meas0001.dat.part"));
    // Parent folders are not made on the way; a target whose folder is absent is an error for the
    // caller.
    EXPECT_THROW(vexmo::write_text_atomic(d.path / "no" / "such" / "file", "x"),
                 std::runtime_error);
}

TEST(SavedFolder, ChecksumsReadBackAndForeignLinesAreIgnored) {
    temp_dir d;
    std::string a(64, 'a'), b(64, 'b');
    vexmo::write_checksums(d.path, {{"meas/meas0001.dat", a}});
    vexmo::append_checksum(d.path, "meas/meas0002.dat", b);
    {
        // The inner block closes the stream, so both lines are on disk before read_checksums opens
        // the file.
        std::ofstream out(d.path / "SHA256SUMS", std::ios::app);
        // The second line has the right length and layout and fails only because Z is not a
        // hexadecimal digit, so length alone does not make a checksum.
        out << "not a checksum line\n" << std::string(64, 'Z') << "  meas/meas0003.dat\n";
    }
    auto sums = vexmo::read_checksums(d.path);
    EXPECT_EQ(sums, (vexmo::checksum_map{{"meas/meas0001.dat", a}, {"meas/meas0002.dat", b}}));
}

// What a rewrite takes of log.json without building its record lists is what it would take of
// the whole document: the kept members, the checksums, each record's download and every problem
// said about them.
TEST(SavedFolder, LogReadForARewriteGivesWhatTheWholeDocumentGives) {
    // The first text mixes usable records with download numbers that point at a non-object (1) or
    // past the list (7), records of the wrong type, and a file listed both as damaged and as a
    // record. The later ones cover a file named more than once, lists that are not arrays, the key
    // "records" given twice, where both readers must settle on the same list, a top level that is
    // not an object, and text that breaks off.
    const std::string texts[] = {
        R"({"complete": true, "damaged": [{"entry": 2, "file": "meas/meas0002.dat", "sha256": "d2"}],
            "downloaded": "2024-05-01T10:00:00Z",
            "downloads": [{"downloaded": "2024-05-01T10:00:00Z", "clock_offset_s": 0}, 5],
            "entries": 3, "geotag": {"track": "x"}, "instrument": {"serial": "A1"},
            "missing": [{"entry": 3, "file": "meas/meas0003.dat", "problem": "missing"}],
            "records": [{"download": 0, "entry": 1, "file": "meas/meas0001.dat", "note": false,
                         "sha256": "s1", "size": 4063, "type": 1, "value": 9},
                        {"download": 1, "file": "meas/meas0004.dat", "sha256": "s4"},
                        {"download": 7, "file": "meas/meas0005.dat"},
                        {"file": "meas/meas0006.dat", "sha256": 6}, {"file": 6}, 6,
                        {"download": 0, "file": "meas/meas0002.dat", "sha256": "s2"}],
            "time": {"zone": "UTC"}})",
        R"({"records": [{"file": "meas/meas0002.dat", "sha256": "r"},
                        {"file": "meas/meas0001.dat", "sha256": "x"},
                        {"file": "meas/meas0001.dat", "sha256": "s1"}],
            "damaged": [{"file": "meas/meas0002.dat", "sha256": "d2"}]})",
        // A damaged checksum wins over a record's, whichever list comes first.
        R"({"records": [{"file": "meas/meas0001.dat", "sha256": "r"}],
            "damaged": [{"file": "meas/meas0001.dat", "sha256": "d"}]})",
        R"({"downloads": 3, "records": [{"download": 0, "file": "meas/meas0001.dat"}]})",
        R"({"records": [{"file": "meas/meas0001.dat", "sha256": "a"}],
            "records": [{"download": 0, "file": "meas/meas0002.dat", "sha256": "b"}],
            "downloads": []})",
        R"({"records": {"file": "meas/meas0001.dat", "sha256": "a"}})",
        R"({})",
        R"([1])",
        R"({"records": [)",
    };
    for (const auto &text : texts) {
        // The start of the text names the failing case, since the cases have no names of their
        // own.
        SCOPED_TRACE(text.substr(0, 60));
        temp_dir d;
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // log.json before either reader opens it.
        std::ofstream(d.path / "log.json", std::ios::binary) << text;
        nlohmann::json whole;
        vexmo::log_for_rewrite lean;
        std::string whole_problem, problem;
        const vexmo::saved_log state = vexmo::read_saved_log(d.path, whole, whole_problem);
        // The two readers must agree on the state before anything else is compared; if they
        // differ, the content of one of them means nothing.
        ASSERT_EQ(vexmo::read_saved_log_for_rewrite(d.path, lean, problem), state);
        EXPECT_EQ(problem, whole_problem);
        // Only a log that was read has content to compare. For the others the state and the
        // problem text are the whole result.
        if (state != vexmo::saved_log::ok)
            continue;
        EXPECT_EQ(vexmo::log_info(lean.doc), vexmo::log_info(whole));
        EXPECT_EQ(lean.sums, vexmo::log_checksums(whole));
        // With SHA256SUMS in hand, the checksums it holds as they are are left out.
        const vexmo::checksum_map known = {{"meas/meas0001.dat", "s1"},
                                           {"meas/meas0002.dat", "d2"},
                                           {"meas/meas0004.dat", "other"}};
        vexmo::checksum_map expect;
        // The expected set is worked out from the whole document. In the first text meas0001 (s1)
        // and meas0002 (d2) match what is known and drop out, while meas0004 stays, because its s4
        // differs from the known "other".
        for (const auto &[file, sha] : vexmo::log_checksums(whole))
            if (!known.count(file) || known.at(file) != sha)
                expect[file] = sha;
        vexmo::log_for_rewrite beside;
        ASSERT_EQ(vexmo::read_saved_log_for_rewrite(d.path, beside, problem, known), state);
        EXPECT_EQ(beside.sums, expect);
        // The whole document carries its records, so one argument is enough. The lean one has no
        // record lists to look through, so what was gathered about them while reading is handed
        // over as runs.
        const vexmo::folder_downloads a = vexmo::read_downloads(whole),
                                      b = vexmo::read_downloads(lean.doc, lean.runs);
        // Comparing member by member makes a failure name the part that differs.
        EXPECT_EQ(b.runs, a.runs);
        EXPECT_EQ(b.listed, a.listed);
        EXPECT_EQ(b.kept, a.kept);
        EXPECT_EQ(b.of_file, a.of_file);
        EXPECT_EQ(b.unlisted, a.unlisted);
        EXPECT_EQ(b.unusable, a.unusable);
        EXPECT_EQ(b.problems, a.problems);
    }
}

// Whatever is in a target's place and is not a regular file stays as it is, with no temporary
// left beside it; a regular file or nothing is replaced by the new bytes.
TEST(SavedFolder, AtomicWriteRefusesWhatIsNotARegularFile) {
    struct row {
        const char *name;
        // Puts something at target before the write. The victim is a separate file that links can
        // point to, so a write that goes through a link shows up as a change in it.
        std::function<void(const fs::path &target, const fs::path &victim)> plant;
        // True when the write must succeed, false when it must throw and leave the target's type
        // unchanged.
        bool written;
    };
    std::vector<row> rows = {
        {"absent", [](const fs::path &, const fs::path &) {}, true},
        {"regular", [](const fs::path &t, const fs::path &) { std::ofstream(t) << "old"; }, true},
        {"directory", [](const fs::path &t, const fs::path &) { fs::create_directory(t); }, false},
    };
#ifndef _WIN32
    rows.push_back({"link to a file",
                    [](const fs::path &t, const fs::path &v) { fs::create_symlink(v, t); }, false});
    rows.push_back(
        {"dangling link",
         [](const fs::path &t, const fs::path &v) { fs::create_symlink(v.string() + ".no", t); },
         false});
    rows.push_back(
        {"fifo", [](const fs::path &t, const fs::path &) { mkfifo(t.c_str(), 0644); }, false});
#endif
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        temp_dir d;
        const fs::path target = d.path / "meas0001.dat", victim = d.path / "victim";
        std::ofstream(victim) << "untouched";
        r.plant(target, victim);
        // symlink_status looks at the link itself; status would follow it and report the victim's
        // type. The type is taken before the write so that it can be compared afterwards.
        const auto kind = fs::symlink_status(target).type();
        if (r.written) {
            vexmo::write_text_atomic(target, "new");
            EXPECT_EQ(read_text(target), "new");
        } else {
            EXPECT_THROW(vexmo::write_text_atomic(target, "new"), std::runtime_error);
            EXPECT_EQ(fs::symlink_status(target).type(), kind);
        }
        EXPECT_EQ(read_text(victim), "untouched");
        // Checked after success and after refusal alike: a throw must clean up its temporary too.
        for (const auto &f : fs::directory_iterator(d.path))
            EXPECT_NE(f.path().extension(), ".part") << f.path();
    }
}

// Lines added over a run go out whole and in order, behind what SHA256SUMS held; a link or a
// folder in its place is refused at the first line and left as it is.
TEST(SavedFolder, ChecksumAppenderAddsWholeLinesAndRefusesALink) {
    temp_dir d;
    const std::string a(64, 'a'), b(64, 'b'), c(64, 'c');
    vexmo::write_checksums(d.path, {{"meas/meas0001.dat", a}});
    {
        // The block ends the appender's life before the file is checked as a whole and then
        // removed.
        vexmo::checksum_appender sums(d.path);
        sums.add("meas/meas0002.dat", b);
        // Each line is in the file as soon as it is added, before the run ends.
        EXPECT_EQ(vexmo::read_checksums(d.path).size(), 2u);
        sums.add("meas/meas0003.dat", c);
        sums.close();
    }
    // The text is compared byte for byte, which read_checksums would not do: it fixes the two
    // spaces, the newline after each line and the order in which lines were added.
    EXPECT_EQ(read_text(d.path / "SHA256SUMS"), a + "  meas/meas0001.dat\n" + b +
                                                    "  meas/meas0002.dat\n" + c +
                                                    "  meas/meas0003.dat\n");

    // A link cannot be created where a file already exists, so the name has to be free first.
    fs::remove(d.path / "SHA256SUMS");
#ifndef _WIN32
    std::ofstream(d.path / "victim") << "untouched";
    fs::create_symlink(d.path / "victim", d.path / "SHA256SUMS");
    // Constructing the appender on a bad target does not throw; the refusal comes with the first
    // add. A run that adds nothing therefore does not fail over it.
    vexmo::checksum_appender linked(d.path);
    EXPECT_THROW(linked.add("meas/meas0002.dat", b), std::runtime_error);
    EXPECT_EQ(read_text(d.path / "victim"), "untouched");
    // Removing a symbolic link removes the link and not the file it names, which frees the name
    // for the folder case.
    fs::remove(d.path / "SHA256SUMS");
#endif
    fs::create_directory(d.path / "SHA256SUMS");
    vexmo::checksum_appender folder(d.path);
    EXPECT_THROW(folder.add("meas/meas0002.dat", b), std::runtime_error);
}

// The accepted size is pinned from below: 4062 bytes are refused and the same bytes plus one,
// 4063, are loaded.
TEST(SavedFolder, RecordFilesOfAnotherSizeAreRefused) {
    temp_dir d;
    std::vector<uint8_t> bytes;
    std::string problem;
    EXPECT_FALSE(vexmo::load_record(d.path, "meas/meas0000.dat", bytes, problem));
    EXPECT_EQ(problem, "missing");
    // The folder is made by hand because write_text_atomic does not create missing parents.
    fs::create_directories(d.path / "meas");
    std::string short_record(4062, 'x');
    vexmo::write_text_atomic(d.path / "meas/meas0000.dat", short_record);
    EXPECT_FALSE(vexmo::load_record(d.path, "meas/meas0000.dat", bytes, problem));
    // The message has to give the size found, so that a user can tell a cut-off file from a
    // missing one.
    EXPECT_NE(problem.find("4062"), std::string::npos) << problem;
    vexmo::write_text_atomic(d.path / "meas/meas0000.dat", short_record + "y");
    EXPECT_TRUE(vexmo::load_record(d.path, "meas/meas0000.dat", bytes, problem));
    // The added byte is the last one, so finding it at the end shows that the full record was
    // loaded.
    EXPECT_EQ(bytes.back(), 'y');
}

TEST(InstrumentClock, SetTimesAreValidCivilTimes) {
    struct row {
        const char *text;
        bool ok;
    };
    // Each refused row breaks one rule: 29 February outside a leap year, month 13, hour 24,
    // seconds left out, and a character after the end. The 1999 row is a real date and is still
    // refused, so being a valid calendar date is not enough.
    const row rows[] = {{"2026-12-16 09:41:07", true},  {"2026-12-16T09:41:07", true},
                        {"2024-02-29 00:00:00", true},  {"2025-02-29 00:00:00", false},
                        {"2026-13-01 00:00:00", false}, {"2026-12-16 24:00:00", false},
                        {"2026-12-16 09:41", false},    {"2026-12-16 09:41:07x", false},
                        {"1999-12-31 23:59:59", false}, {"now", false}};
    for (const auto &r : rows) {
        // A fresh record for each row keeps one parse from passing on what an earlier one left
        // behind.
        M17_time_rec t{};
        EXPECT_EQ(vexmo::parse_civil_time(r.text, t), r.ok) << r.text;
    }
    M17_time_rec t{};
    ASSERT_TRUE(vexmo::parse_civil_time("2026-12-16 09:41:07", t));
    // The text form always joins date and time with T, even though the input had a space.
    EXPECT_EQ(vexmo::iso_of(t), "2026-12-16T09:41:07");
}

// What a user reads when a finished file cannot be put in place: a file another program holds
// open (a spreadsheet on Windows) is named, with the way to finish; any other cause is said as
// the rename that failed.
TEST(SavedFolder, ReplaceFailureNamesAHeldFileAndHowToFinish) {
    struct row {
        bool held;
        const char *cause;
        // Pieces the message must contain and pieces it must not. Whole sentences are not
        // compared, so the wording between the pieces may change.
        std::vector<std::string> said, not_said;
    };
    // These are only names for the message; no file is created or renamed. The part name begins
    // with the target's name, so looking for the target alone would also match the temporary.
    const fs::path part = "d/readings.csv.0123456789abcdef.part", target = "d/readings.csv";
    const row rows[] = {
        {true,
         "The process cannot access the file because it is being used by another process.",
         {target.string() + " is held open by another program", "being used by another process",
          "close it there and run the same command again to finish"},
         {part.string()}},
        {true, "Access is denied.", {target.string() + " is held open", "Access is denied."}, {}},
        {false,
         "Permission denied",
         {"cannot rename " + part.string() + " to " + target.string() + ": Permission denied"},
         {"held open", "close it"}},
    };
    for (const auto &r : rows) {
        // The system's own cause is kept in both kinds of message. The held one leaves out the
        // temporary's name in the first row, and the plain one must not advise closing a program.
        const std::string text = vexmo::replace_failure_text(part, target, r.cause, r.held);
        for (const auto &s : r.said)
            EXPECT_NE(text.find(s), std::string::npos) << text;
        for (const auto &s : r.not_said)
            EXPECT_EQ(text.find(s), std::string::npos) << text;
    }
}

// A folder opened for a command keeps taking its writes after it is renamed and a link to
// another folder is put at its path; once the command ends, the path is looked up again.
#ifdef _WIN32
constexpr bool on_windows = true;
#else
// A constant instead of an #ifdef around the tests lets both anchor tests compile on every
// platform; the one that does not apply skips itself at run time.
constexpr bool on_windows = false;
#endif

// On Windows the folder is held open without delete sharing: it cannot be moved away at all.
TEST(SavedFolder, AnAnchoredFolderCannotBeMovedAwayOnWindows) {
    if (!on_windows)
        GTEST_SKIP() << "POSIX writes follow the open folder instead (the test below)";
    temp_dir d;
    const fs::path dir = d.path / "folder", moved = d.path / "moved";
    fs::create_directories(dir / "meas");
    {
        vexmo::file_io::folder_anchor anchor;
        std::string problem;
        ASSERT_TRUE(anchor.open(dir, problem)) << problem;
        std::error_code ec;
        // The overload with an error code returns the failure this test expects; the other one
        // would throw and end the test.
        fs::rename(dir, moved, ec);
        EXPECT_TRUE(ec) << "renamed while held";
        // The anchor must block moving the folder without blocking writes inside it.
        vexmo::write_text_atomic(dir / "log.json", "{}\n");
    }
    EXPECT_EQ(read_text(dir / "log.json"), "{}\n");
    EXPECT_FALSE(fs::exists(moved));
}

TEST(SavedFolder, AnchoredWritesFollowTheFolderOpenedNotItsPath) {
    if (on_windows)
        GTEST_SKIP() << "a held folder cannot be moved away on Windows (the test above)";
    temp_dir d;
    const fs::path dir = d.path / "folder", moved = d.path / "moved", other = d.path / "other";
    fs::create_directories(dir / "meas");
    // The other folder gets its own "meas", so a write that wrongly went by path would succeed
    // there and be seen below, and not merely fail for want of a folder.
    fs::create_directories(other / "meas");
    {
        vexmo::file_io::folder_anchor anchor;
        std::string problem;
        ASSERT_TRUE(anchor.open(dir, problem)) << problem;
        // From here on, dir names a link to other, while the anchor still holds the folder now
        // called moved. Every later call goes on using dir as its path.
        fs::rename(dir, moved);
        fs::create_symlink(other, dir);
        vexmo::write_text_atomic(dir / "log.json", "{}\n");
        vexmo::write_text_atomic(dir / "meas" / "meas0001.dat", "record");
        // The second write to the same name replaces a file inside the anchored folder, so the
        // final rename must follow the anchor as well as the creation of the temporary.
        vexmo::write_text_atomic(dir / "log.json", "{\"again\": 1}\n");
        vexmo::checksum_appender sums(dir);
        sums.add("meas/meas0001.dat", std::string(64, '0'));
        sums.close();
        std::string text;
        // Reads have to follow the anchor too: other has no log.json, so a lookup by path would
        // find nothing.
        ASSERT_EQ(vexmo::read_folder_file(dir / "log.json", 100, text, problem),
                  vexmo::file_read::ok)
            << problem;
        EXPECT_EQ(text, "{\"again\": 1}\n");
        // Cleaning up also runs while the path is misleading; the files just written must survive
        // it.
        vexmo::remove_stale_temporaries(dir);
        // A link put in place of a folder inside is not followed either.
        fs::rename(moved / "meas", moved / "meas.old");
        fs::create_symlink(other / "meas", moved / "meas");
        // The anchor covers the opened folder, but "meas" below it is still looked up by name. It
        // is now a link, so the write is refused and does not land in the other folder.
        EXPECT_THROW(vexmo::write_text_atomic(dir / "meas" / "meas0002.dat", "x"),
                     std::runtime_error);
    }
    EXPECT_EQ(read_text(moved / "log.json"), "{\"again\": 1}\n");
    EXPECT_EQ(read_text(moved / "meas.old" / "meas0001.dat"), "record");
    EXPECT_TRUE(fs::exists(moved / "SHA256SUMS"));
    // All that may be in other is the "meas" made at the start: anything more is a write that
    // escaped the anchor.
    std::vector<std::string> left;
    for (const auto &f : fs::recursive_directory_iterator(other))
        left.push_back(f.path().string());
    EXPECT_EQ(left, std::vector<std::string>{(other / "meas").string()});
    for (const auto &f : fs::recursive_directory_iterator(moved))
        EXPECT_NE(f.path().extension(), ".part") << f.path();
    // The anchor gone, the path is the path again.
    vexmo::write_text_atomic(dir / "after", "x");
    EXPECT_TRUE(fs::exists(other / "after"));
}

} // namespace

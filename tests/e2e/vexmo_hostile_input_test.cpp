// SPDX-License-Identifier: MIT
// vexmo export, print, report and download on download folders made hostile: log.json nested
// 100,000 deep; entries.csv, SHA256SUMS, log.json and a record as a link to /dev/zero, as a link
// to a file outside the folder, as a FIFO and oversized; terminal escape sequences in
// entries.csv and in SHA256SUMS names. Each command must end within the time limit with its
// documented exit code, say what is wrong with the controls escaped, and leave everything
// outside the folder as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "run_program.h"

namespace {

namespace fs = std::filesystem;

// Limits one program start, not a whole test. A FIFO without a writer or a link to /dev/zero could
// keep a reader busy forever; the limit turns such a hang into timed_out, which the folder test
// checks.
constexpr int run_limit_ms = 60000;
const std::vector<std::string> model = {"--serial", "A7305512"};

// Built once in SetUp and shared by the tests. They spoil copies of dl rather than dl itself,
// because it is also the reference that restored folders and printed output are compared with.
struct fixture {
    fs::path root;
    fs::path sim;             // the simulator's log
    fs::path dl;              // a complete download of it
    fs::path outside;         // files that links in the hostile folders point at
    std::string first_record; // "meas/meas0000.dat": the first SHA256SUMS names
};
// Null until the temporary folder exists, hence the ASSERT_TRUE(the) that opens each test.
// hostile_cases(), download() and outside_state() read it without a check.
fixture *the = nullptr;

// Runs the simulator with the saved log and gives it the vexmo command line after "--". The result
// is that of the outer simulator process, so the codes and messages expected of a download have to
// come through it.
e2e::program_run download(const fs::path &dir) {
    std::vector<std::string> argv = {VEXMO_SIM_PATH, "--usb", "--load", the->sim.string()};
    argv.insert(argv.end(), model.begin(), model.end());
    for (const char *a : {"--", VEXMO_PATH, "download", "--wait", "0", "-o"})
        argv.push_back(a);
    argv.push_back(dir.string());
    return e2e::run_program(argv, run_limit_ms);
}

// Runs once around all the tests. googletest runs no test after a fatal failure in SetUp but still
// calls TearDown, which therefore has to cope with a fixture that is half built or was never made.
class hostile_environment : public testing::Environment {
public:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/e2e-hostile-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        auto *f = new fixture;
        f->root = name;
        f->sim = f->root / "sim";
        f->dl = f->root / "dl";
        f->outside = f->root / "outside";
        // Has to come before the download below, which reads the->sim. From here on TearDown also
        // removes the folder if a later assertion ends SetUp early.
        the = f;
        auto saved = e2e::run_program(
            {VEXMO_SIM_PATH, "--seed", "21", "--entries", "8", "--save-log", f->sim.string()},
            run_limit_ms);
        ASSERT_EQ(saved.exit_code, 0) << saved.err;
        auto dl = download(f->dl);
        ASSERT_EQ(dl.exit_code, 0) << dl.err;
        std::ifstream sums(f->dl / "SHA256SUMS");
        std::string line;
        ASSERT_TRUE(std::getline(sums, line));
        // A line is 64 hex digits, two spaces and the name, so the name starts at offset 66. The
        // first line has to name a record, as the record cases and the copy below rely on it.
        f->first_record = line.substr(66);
        // Filled only after the download has succeeded, so the link targets are valid files and a
        // refusal can come only from the link, not from bad content.
        fs::create_directories(f->outside);
        for (const char *file : {"entries.csv", "log.json", "SHA256SUMS"})
            fs::copy_file(f->dl / file, f->outside / file);
        fs::copy_file(f->dl / f->first_record, f->outside / "record.dat");
    }
    void TearDown() override {
        if (!the)
            return;
        // With an error code, remove_all reports a failure instead of throwing, so the fixture is
        // still deleted.
        std::error_code ec;
        fs::remove_all(the->root, ec);
        delete the;
        the = nullptr;
    }
};

// Registration has to happen before RUN_ALL_TESTS, so it is done while globals are initialised;
// the variable exists only to make that call. googletest takes ownership of the object, so nothing
// here may delete it.
const testing::Environment *const env = testing::AddGlobalTestEnvironment(new hostile_environment);

// Every file outside the case's folder, with its bytes and modification time.
std::map<std::string, std::string> outside_state() {
    // Keyed by path, so a file that appears or vanishes makes two snapshots differ just as a
    // changed one does. The time is kept beside the bytes to catch a file rewritten with the same
    // content.
    std::map<std::string, std::string> state;
    for (const auto &e : fs::recursive_directory_iterator(the->outside)) {
        struct stat st {};
        // A file that cannot be examined gets time 0.0 instead of ending the walk; the comparison
        // with the other snapshot then shows the difference.
        if (stat(e.path().c_str(), &st) != 0)
            st = {};
        state[e.path().string()] = e2e::read_file(e.path().string()) + "@" +
                                   std::to_string(st.st_mtim.tv_sec) + "." +
                                   std::to_string(st.st_mtim.tv_nsec);
    }
    return state;
}

// The first control character in text other than a line end, as "byte N (0xHH)"; empty if none.
std::string raw_control(const std::string &text) {
    for (size_t i = 0; i < text.size(); ++i) {
        // Plain char may be signed; without the cast, bytes from 0x80 up would be negative and
        // count as below 0x20.
        uint8_t b = uint8_t(text[i]);
        // U+0080 to U+009F are controls too, and UTF-8 writes them as C2 80 to C2 9F. So C2 9B is
        // reported, while C2 A0, a no-break space, passes, as does a lone C2 at the very end.
        bool c1 = b == 0xC2 && i + 1 < text.size() && uint8_t(text[i + 1]) < 0xA0;
        if ((b < 0x20 && b != '\n') || b == 0x7F || c1) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02x", b);
            return "byte " + std::to_string(i) + " (" + hex + ")";
        }
    }
    return "";
}

// One way to spoil a folder, and what each command does with it: its exit status and a part
// of its stderr ("" when it has nothing to say about the file).
struct expectation {
    int code;
    // Not owned: the text has to live as long as the table, which is why composed messages are
    // kept in static strings.
    const char *says;
};
// Rows are filled by position, so the four expectations must stay in the order export, print,
// report, download. spoil is given a private copy of the download and may damage it freely.
struct hostile_case {
    const char *name;
    std::function<void(const fs::path &)> spoil;
    expectation exp, print, report, down;
};

// The old file goes first because create_symlink fails on a name that exists. The target should be
// absolute, since a relative one would be resolved from the folder of the link.
void link_to(const fs::path &dir, const std::string &file, const fs::path &target) {
    fs::remove(dir / file);
    fs::create_symlink(target, dir / file);
}
// Nothing ever opens the other end, so a plain blocking open for reading would wait until the time
// limit. A failed ASSERT leaves only this helper: the row still runs, but the test is already
// marked as failed.
void fifo_at(const fs::path &dir, const std::string &file) {
    fs::remove(dir / file);
    ASSERT_EQ(mkfifo((dir / file).c_str(), 0644), 0) << file;
}
void oversize(const fs::path &dir, const std::string &file, uintmax_t size) {
    fs::resize_file(dir / file, size); // sparse: the bound is met without filling a disk
}
// One bit of a file changed, its size kept: only its checksum tells.
void flip_byte(const fs::path &dir, const std::string &file) {
    std::string bytes = e2e::read_file((dir / file).string());
    // Guards the fixed index below. On failure the file is left unspoiled and the test has already
    // failed.
    ASSERT_GT(bytes.size(), 100u) << file;
    bytes[100] = char(bytes[100] ^ 1);
    e2e::write_file(dir / file, bytes);
}

const char *const link_said = "a symbolic link, which vexmo does not follow";
const char *const fifo_said = "a FIFO, not a regular file";
const char *const size_said = "this file can hold";
// The cast comes before the shift because 2 << 30 is 2147483648, one more than a 32-bit int can
// hold.
constexpr uintmax_t two_gib = uintmax_t(2) << 30;

// Built on call, not as a global, because the rows need the record name and paths that exist only
// after SetUp. The lambdas capture rec by value since they outlive this function; the others read
// the fixture when they run.
std::vector<hostile_case> hostile_cases() {
    const std::string rec = the->first_record;
    const std::string rec_said = rec + ": ";
    // The expectations hold pointers: these outlive the table.
    static std::string rec_link, rec_fifo, rec_size, rec_changed;
    // All four strings have to be set before the table takes their c_str(). Each call assigns them
    // again, so a table from an earlier call must not be used after a new one is made.
    rec_changed = rec_said + "damaged: its SHA-256 differs from the one recorded at download";
    rec_link = rec_said + link_said;
    rec_fifo = rec_said + fifo_said;
    // Tied to the 5000 that the record_oversized row passes to oversize(); change both together.
    rec_size = rec_said + "5000 bytes, more than the 4063";
    // Searching for "" succeeds in any text, so this demands exit 0 and no raw controls on stderr,
    // but not that stderr is empty.
    const expectation quiet{0, ""};
    // A download never writes in place of what is not a regular file: it names it and stops.
    const expectation kept_in_place{1, "not a regular file; it is left as it is"};
    // Codes mostly follow the file that is spoiled. For export, print and report, a bad
    // entries.csv gives 1, 1, 6, a bad log.json 6, 0, 6 and a bad record 6, 6, 6, while an
    // unreadable SHA256SUMS fails only report. For download, 0 also means that the folder is
    // checked for having been restored.
    return {
        {"log_json_nested_100000_deep",
         [](const fs::path &d) {
             e2e::write_file(d / "log.json", std::string(100000, '[') + std::string(100000, ']'));
         },
         {6, "nested more than 32 deep"},
         quiet,
         {6, "nested more than 32 deep"},
         {0, "nested more than 32 deep"}},

        {"entries_csv_links_to_dev_zero",
         [](const fs::path &d) { link_to(d, "entries.csv", "/dev/zero"); },
         {1, link_said},
         {1, link_said},
         {6, link_said},
         kept_in_place},
        {"checksums_links_to_dev_zero",
         [](const fs::path &d) { link_to(d, "SHA256SUMS", "/dev/zero"); },
         quiet,
         quiet,
         {6, link_said},
         kept_in_place},
        {"log_json_links_to_dev_zero",
         [](const fs::path &d) { link_to(d, "log.json", "/dev/zero"); },
         {6, link_said},
         quiet,
         {6, link_said},
         {1, link_said}},
        {"record_links_to_dev_zero",
         [rec](const fs::path &d) { link_to(d, rec, "/dev/zero"); },
         {6, rec_link.c_str()},
         {6, rec_link.c_str()},
         {6, rec_link.c_str()},
         kept_in_place},

        // Links to whole, valid files outside: still refused, and nothing writes through them.
        {"entries_csv_links_outside",
         [](const fs::path &d) { link_to(d, "entries.csv", the->outside / "entries.csv"); },
         {1, link_said},
         {1, link_said},
         {6, link_said},
         kept_in_place},
        {"log_json_links_outside",
         [](const fs::path &d) { link_to(d, "log.json", the->outside / "log.json"); },
         {6, link_said},
         quiet,
         {6, link_said},
         {1, link_said}},
        {"checksums_links_outside",
         [](const fs::path &d) { link_to(d, "SHA256SUMS", the->outside / "SHA256SUMS"); },
         quiet,
         quiet,
         {6, link_said},
         kept_in_place},
        {"record_links_outside",
         [rec](const fs::path &d) { link_to(d, rec, the->outside / "record.dat"); },
         {6, rec_link.c_str()},
         {6, rec_link.c_str()},
         {6, rec_link.c_str()},
         kept_in_place},

        {"entries_csv_is_a_fifo",
         [](const fs::path &d) { fifo_at(d, "entries.csv"); },
         {1, fifo_said},
         {1, fifo_said},
         {6, fifo_said},
         kept_in_place},
        {"checksums_is_a_fifo",
         [](const fs::path &d) { fifo_at(d, "SHA256SUMS"); },
         quiet,
         quiet,
         {6, fifo_said},
         kept_in_place},
        {"log_json_is_a_fifo",
         [](const fs::path &d) { fifo_at(d, "log.json"); },
         {6, fifo_said},
         quiet,
         {6, fifo_said},
         {1, fifo_said}},
        {"record_is_a_fifo",
         [rec](const fs::path &d) { fifo_at(d, rec); },
         {6, rec_fifo.c_str()},
         {6, rec_fifo.c_str()},
         {6, rec_fifo.c_str()},
         kept_in_place},

        {"entries_csv_oversized",
         [](const fs::path &d) { oversize(d, "entries.csv", two_gib); },
         {1, size_said},
         {1, size_said},
         {6, size_said},
         quiet},
        {"checksums_oversized",
         [](const fs::path &d) { oversize(d, "SHA256SUMS", two_gib); },
         quiet,
         quiet,
         {6, size_said},
         {0, size_said}},
        {"log_json_oversized",
         [](const fs::path &d) { oversize(d, "log.json", two_gib); },
         {6, size_said},
         quiet,
         {6, size_said},
         {1, size_said}},
        {"record_oversized",
         [rec](const fs::path &d) { oversize(d, rec, 5000); },
         {6, rec_size.c_str()},
         {6, rec_size.c_str()},
         {6, rec_size.c_str()},
         quiet},

        // print takes a record as export does: only when its file matches its checksum.
        {"record_changed_since_download",
         [rec](const fs::path &d) { flip_byte(d, rec); },
         {6, rec_changed.c_str()},
         {6, rec_changed.c_str()},
         {6, rec_changed.c_str()},
         {0, "changed since it was saved; fetched again"}},

        {"entries_csv_holds_escape_sequences",
         [](const fs::path &d) {
             e2e::write_file(d / "entries.csv", "index,value,flags,note\n"
                                                "\x1b]0;owned\x07\x1b[2J\xc2\x9b"
                                                "1m,5,0,0\n");
         },
         {1, "index \"\\x1b]0;owned\\x07\\x1b[2J\\u009b1m\" is not"},
         {1, "index \"\\x1b]0;owned\\x07\\x1b[2J\\u009b1m\" is not"},
         {6, "index \"\\x1b]0;owned\\x07\\x1b[2J\\u009b1m\" is not"},
         quiet},
        {"checksums_names_hold_escape_sequences",
         [](const fs::path &d) {
             // The real lines stay, and the added ones are well formed but name files the folder
             // does not hold. With no message required, the raw-control check is what matters
             // here; the names cover ESC, BEL, DEL and a two-byte control.
             std::string sums = e2e::read_file((d / "SHA256SUMS").string());
             sums += std::string(64, 'a') + "  \x1b]0;owned\x07\x1b[2J.dat\n";
             sums += std::string(64, 'b') + "  meas/\x1b[31m\x7f\xc2\x85.dat\n";
             e2e::write_file(d / "SHA256SUMS", sums);
         },
         quiet, quiet, quiet, quiet},
    };
}

// The parameter is the command, not the row: parameters are evaluated before SetUp has run, when
// the table cannot be built yet.
class VexmoHostileFolder : public testing::TestWithParam<const char *> {};

e2e::program_run run_command(const std::string &command, const fs::path &dir) {
    if (command == "download")
        return download(dir);
    return e2e::run_program({VEXMO_PATH, command, dir.string()}, run_limit_ms);
}

// Each command walks the whole table in one test. Checks on the result are EXPECTs, so one bad row
// does not hide the rest, and the trace names the row that failed.
TEST_P(VexmoHostileFolder, EndsWithTheDocumentedCodeAndAClearEscapedMessage) {
    ASSERT_TRUE(the);
    // Made a std::string so that the comparisons with == below look at the text; on const char *
    // they would compare addresses.
    const std::string command = GetParam();
    // Taken once for all rows, so a change made by one row is reported again in each row after it.
    // The first trace that shows it names the culprit.
    const auto before = outside_state();
    for (const auto &c : hostile_cases()) {
        SCOPED_TRACE(c.name);
        // Any other command falls through to the download expectation, so a command added to the
        // suite needs its own branch here.
        const expectation &want = command == "export"   ? c.exp
                                  : command == "print"  ? c.print
                                  : command == "report" ? c.report
                                                        : c.down;
        fs::path dir = the->root / (command + "-" + c.name);
        // fs::copy without an overwrite option fails on files that already exist, so the
        // destination is cleared first.
        fs::remove_all(dir);
        fs::copy(the->dl, dir, fs::copy_options::recursive);
        c.spoil(dir);

        auto r = run_command(command, dir);
        EXPECT_FALSE(r.timed_out) << "no end within " << run_limit_ms << " ms";
        EXPECT_EQ(r.exit_code, want.code) << r.err;
        EXPECT_NE(r.err.find(want.says), std::string::npos) << "wanted: " << want.says << "\n"
                                                            << r.err;
        EXPECT_EQ(raw_control(r.err), "") << r.err;
        if (command == "print") {
            EXPECT_EQ(raw_control(r.out), "");
        }
        EXPECT_EQ(outside_state(), before) << "a file outside the folder changed";
        // HasFailure() covers the whole test so far, not just this row: after any earlier failure
        // the restored folder is no longer examined.
        if (command == "download" && want.code == 0 && !HasFailure()) {
            // Whatever was in the way is replaced: the folder holds the log again.
            for (const auto &e : fs::directory_iterator(the->dl / "meas")) {
                fs::path saved = dir / "meas" / e.path().filename();
                // symlink_status looks at the entry itself. With status(), a link left in place
                // that leads to a valid file would pass as a regular file.
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(saved))) << saved;
                EXPECT_EQ(e2e::read_file(saved.string()), e2e::read_file(e.path().string()))
                    << saved;
            }
            // Only the kind of file is checked for these three; byte equality is asked of the
            // records alone.
            for (const char *file : {"entries.csv", "SHA256SUMS", "log.json"})
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / file))) << file;
        }
        // remove_all deletes a link and not its target, so clearing a spoiled folder leaves the
        // outside files alone.
        fs::remove_all(dir);
    }
}

// A changed record is not printed, neither as part of its folder nor alone; the others are.
TEST(VexmoHostilePrint, AChangedRecordIsSaidAndLeftOut) {
    ASSERT_TRUE(the);
    const fs::path dir = the->root / "print-changed";
    fs::remove_all(dir);
    fs::copy(the->dl, dir, fs::copy_options::recursive);
    flip_byte(dir, the->first_record);
    // whole and good come from the undamaged download and serve as references: the expected output
    // for the damaged folder is whole with good cut out.
    const auto whole = e2e::run_program({VEXMO_PATH, "print", the->dl.string()}, run_limit_ms);
    const auto good = e2e::run_program(
        {VEXMO_PATH, "print", (the->dl / the->first_record).string()}, run_limit_ms);
    ASSERT_EQ(whole.exit_code, 0) << whole.err;
    ASSERT_EQ(good.exit_code, 0) << good.err;
    const size_t at = whole.out.find(good.out);
    // An empty good.out would be found at 0 and cut nothing, and others would then wrongly include
    // the record.
    ASSERT_NE(good.out, "");
    ASSERT_NE(at, std::string::npos);
    // If whole is "AABBCC" and good is "BB", at is 2 and others becomes "AACC". This relies on a
    // record printing the same text alone as within its folder, in one unbroken run.
    const std::string others = whole.out.substr(0, at) + whole.out.substr(at + good.out.size());

    const std::string said = the->first_record + ": damaged: its SHA-256 differs";
    const auto folder = e2e::run_program({VEXMO_PATH, "print", dir.string()}, run_limit_ms);
    EXPECT_EQ(folder.exit_code, 6) << folder.err;
    EXPECT_NE(folder.err.find(said), std::string::npos) << folder.err;
    EXPECT_EQ(folder.out, others);
    // The argument is the full path of the file, yet the message must still name the record as
    // SHA256SUMS does, relative to the folder.
    const auto alone =
        e2e::run_program({VEXMO_PATH, "print", (dir / the->first_record).string()}, run_limit_ms);
    EXPECT_EQ(alone.exit_code, 6) << alone.err;
    EXPECT_NE(alone.err.find(said), std::string::npos) << alone.err;
    EXPECT_EQ(alone.out, "");
    // Outside a download folder a record file has nothing to be checked against.
    const auto loose = e2e::run_program(
        {VEXMO_PATH, "print", (the->outside / "record.dat").string()}, run_limit_ms);
    EXPECT_EQ(loose.exit_code, 0) << loose.err;
    EXPECT_EQ(loose.out, good.out);
    fs::remove_all(dir);
}

// Every bad option value is a bad command line: exit 2, one short line naming the option and
// echoing the value escaped and cut, and nothing written.
TEST(VexmoHostileOptions, AreRefusedWithTheValueEscapedAndCut) {
    ASSERT_TRUE(the);
    // none.gpx is never created, and these runs have no simulator behind them. The refusal has to
    // come from the option value, before a track or a logger is needed.
    const std::string dir = the->dl.string(), track = (the->root / "none.gpx").string();
    const std::string digits(300, '9'), flood(5000, 'Z');
    const std::string clear_screen = "\x1b[2J", bell = "\x07";
    struct bad_option {
        std::vector<std::string> args;
        std::string says;
    };
    // The byte counts are of the raw value, before escaping and cutting: "Nowhere/" is 8, the
    // clear-screen sequence 4 and the flood 5000, which makes 5012. The limits are tried just past
    // their edge: 86401 seconds, +14:01 and -12:01.
    const bad_option cases[] = {
        {{"geotag", dir, track, "--max-gap", "nan"}, "--max-gap: \"nan\" is no number of seconds"},
        {{"geotag", dir, track, "--max-gap", "inf"}, "--max-gap: \"inf\""},
        {{"geotag", dir, track, "--max-gap", "-1"}, "--max-gap: \"-1\""},
        {{"geotag", dir, track, "--max-gap", "86401"}, "from 0 to 86400"},
        {{"geotag", dir, track, "--max-gap", "-" + digits}, "... (301 bytes)"},
        {{"geotag", dir, track, "--max-gap=" + digits}, "... (300 bytes)"},
        {{"export", dir, "--tz", ""}, "--tz: an empty zone name"},
        {{"download", "-o", dir, "--tz", ""}, "--tz: an empty zone name"},
        {{"export", dir, "--utc-offset", ""}, "--utc-offset: \"\" is no UTC offset"},
        {{"geotag", dir, track, "--utc-offset", "+14:01"}, "\"+14:01\" is no UTC offset"},
        {{"export", dir, "--utc-offset", "-12:01"}, "from -12:00 to +14:00"},
        {{"export", dir, "--utc-offset", flood}, "(5000 bytes)"},
        {{"export", dir, "--tz", "Nowhere/" + clear_screen + flood}, "(5012 bytes)"},
        {{"download", "--wait", clear_screen}, "--wait: Value \\x1b[2J"},
        {{"download", "--wait", digits}, "... (300 bytes)"},
        {{"export", dir, "--format", "\x1b]0;owned" + bell}, "--format: \\x1b]0;owned\\x07"},
        {{"clock", "--set", flood}, "(5000 bytes)"},
        {{"-c", flood, "info"}, "(5000 bytes)"},
        {{"-c", "", "info"}, "an empty link"},
        {{"export", dir, "extra" + clear_screen}, "extra\\x1b[2J"},
        {{"frob" + clear_screen}, "unknown command \"frob\\x1b[2J\""},
        {{"help", clear_screen + flood}, "(5004 bytes)"},
    };
    // log.json stands as the witness that nothing was written; it is read once before the cases
    // and compared once after all of them.
    const std::string log_before = e2e::read_file((the->dl / "log.json").string());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> argv = {VEXMO_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = e2e::run_program(argv, run_limit_ms);
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(raw_control(r.err), "") << r.err;
        // Echoing a 5000-byte value whole would break this bound, so it proves the cut even where
        // the expected text is only the byte count.
        EXPECT_LT(r.err.size(), 600u) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(e2e::read_file((the->dl / "log.json").string()), log_before);
}

// The lambda turns the parameter into the test name suffix, such as /export, instead of a bare
// index. googletest accepts only letters, digits and underscores there, so a command with a dash
// would need converting.
INSTANTIATE_TEST_SUITE_P(Command, VexmoHostileFolder,
                         testing::Values("export", "print", "report", "download"),
                         [](const auto &info) { return std::string(info.param); });

} // namespace

// SPDX-License-Identifier: MIT
// vexmo as scripts and a desktop use it: a record read from standard input, the report written
// to standard output or opened with xdg-open, and a refused write (a full disk) ending in a
// failure status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "run_program.h"
#include "sim_logs.h"

namespace fs = std::filesystem;

namespace {

constexpr int run_limit_ms = 60000;

// State shared by the tests: SetUp fills these once, and the tests read them. Code that uses them
// has to run inside a test body, since they are still empty during static initialization.
std::string root, folder, record_path;
// Held by pointer so that the simulator starts in SetUp and ends in TearDown, not with the
// lifetime of a global.
std::unique_ptr<e2e::tcp_sim> sim;

e2e::program_run vexmo(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {VEXMO_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return e2e::run_program(argv, run_limit_ms);
}

// vexmo with its standard input from in and its standard output into out, as a shell redirects.
e2e::program_run vexmo_redirected(const std::string &in, const std::string &out,
                                  const std::vector<std::string> &args) {
    // The shell takes the first argument after the script as $0 and the rest as $@, so paths and
    // arguments need no quoting of their own. exec puts vexmo in the shell's place, which makes
    // the exit status vexmo's own. Its output goes to the file, so callers must read that and not
    // the run's out.
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" <\"$IN\" >\"$OUT\"",
                                     VEXMO_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    // The script finds its two paths in the environment. The final 1 overwrites the values of an
    // earlier call.
    setenv("IN", in.c_str(), 1);
    setenv("OUT", out.c_str(), 1);
    return e2e::run_program(argv, run_limit_ms);
}

// Runs once around all the tests. A fatal failure in SetUp keeps the tests from running, but
// TearDown still follows.
class streams_environment : public testing::Environment {
public:
    // The order matters: the log is saved first, the simulator then serves it, and the download
    // fills the folder that the tests print and report.
    void SetUp() override {
        // Set before any program starts, so that they inherit it and times do not depend on the
        // machine's zone.
        setenv("TZ", "UTC", 1);
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char name[] = "/tmp/e2e-streams-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
        folder = root + "/folder";
        e2e::sim_log log;
        ASSERT_EQ(e2e::save_sim_log(VEXMO_SIM_PATH, "A7654321", "5", root + "/log", log), "");
        sim = std::make_unique<e2e::tcp_sim>(VEXMO_SIM_PATH, root + "/log", "A7654321",
                                             root + "/sim.err");
        ASSERT_FALSE(sim->conn.empty()) << e2e::read_file(root + "/sim.err");
        e2e::program_run r =
            vexmo({"-q", "-c", sim->conn, "download", "--wait", "0", "-o", folder});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const e2e::record_files records = e2e::saved_records(folder);
        ASSERT_FALSE(records.empty());
        // One record is enough for the single-file cases. The assertion above keeps begin() from
        // being the end.
        record_path = folder + "/meas/" + records.begin()->first;
    }
    void TearDown() override {
        // The simulator goes before the directory that holds its log and error file.
        sim.reset();
        std::error_code ec;
        // With an error_code, a failed removal does not throw.
        fs::remove_all(root, ec);
    }
};

// Registered during static initialization, before the tests are run. GoogleTest owns the object
// and deletes it.
const testing::Environment *const env = testing::AddGlobalTestEnvironment(new streams_environment);

} // namespace

// Every command that shows something on standard output fails when it cannot be written, and
// succeeds when it can.
TEST(vexmo_streams, a_refused_write_to_standard_output_fails) {
    // Built inside the test because sim->conn has no value until SetUp has run.
    const std::vector<std::vector<std::string>> commands = {
        {"print", folder},
        {"print", record_path},
        {"-c", sim->conn, "info"},
        {"-c", sim->conn, "info", "--json"},
        {"-c", sim->conn, "clock", "--json"},
        {"report", folder, "-o", "-"},
        {"--help"},
        {"help", "download"},
    };
    for (const auto &args : commands) {
        std::string shown;
        for (const auto &a : args)
            shown += " " + a;
        SCOPED_TRACE("vexmo" + shown);
        // The control run: the same command with a working output must succeed, so the failure
        // below can only come from the write.
        e2e::program_run ok = vexmo_redirected("/dev/null", "/dev/null", args);
        EXPECT_EQ(ok.exit_code, 0) << ok.err;
        // /dev/full opens normally and refuses each write with "no space left", so the redirection
        // succeeds and vexmo itself meets the error. Short output may stay buffered until the last
        // flush, so an error at that point must count too.
        e2e::program_run full = vexmo_redirected("/dev/null", "/dev/full", args);
        EXPECT_EQ(full.exit_code, 1) << full.err;
        EXPECT_NE(full.err.find("cannot write to standard output"), std::string::npos) << full.err;
    }
}

TEST(vexmo_streams, print_dash_prints_the_record_sent_on_standard_input) {
    const e2e::program_run from_file = vexmo({"print", record_path});
    ASSERT_EQ(from_file.exit_code, 0) << from_file.err;
    // Two empty outputs would also compare equal and prove nothing.
    ASSERT_FALSE(from_file.out.empty());
    const std::string out = root + "/printed.txt";
    const e2e::program_run from_stdin = vexmo_redirected(record_path, out, {"print", "-"});
    EXPECT_EQ(from_stdin.exit_code, 0) << from_stdin.err;
    EXPECT_EQ(e2e::read_file(out), from_file.out);
}

// Anything but one whole record is refused with its size, and nothing is printed.
TEST(vexmo_streams, print_dash_refuses_what_is_no_record) {
    const std::string record = e2e::read_file(record_path);
    // name labels the trace and the files, bytes is what vexmo reads, and said is a part of the
    // expected message.
    struct bad_input {
        std::string name, bytes, said;
    };
    // Both wrong sizes are one byte off a real record. With 4063 bytes, "short" must be reported
    // as 4062 and "long" as more than 4063, a bound and not the full count.
    const std::vector<bad_input> cases = {
        {"empty", "", "standard input: 0 bytes where a record has"},
        {"short", record.substr(1), "standard input: " + std::to_string(record.size() - 1)},
        {"long", record + "x", "standard input: more than " + std::to_string(record.size())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = root + "/" + c.name + ".dat", out = root + "/" + c.name + ".txt";
        e2e::write_file(in, c.bytes);
        const e2e::program_run r = vexmo_redirected(in, out, {"print", "-"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        // The shell creates this file before vexmo starts, so it exists even on a refusal and must
        // stay empty.
        EXPECT_EQ(e2e::read_file(out), "");
    }
}

TEST(vexmo_streams, report_dash_writes_the_page_to_standard_output) {
    const std::string file = root + "/page.html";
    const e2e::program_run to_file = vexmo({"report", folder, "-o", file});
    ASSERT_EQ(to_file.exit_code, 0) << to_file.err;
    const e2e::program_run to_stdout = vexmo({"report", folder, "-o", "-"});
    EXPECT_EQ(to_stdout.exit_code, 0) << to_stdout.err;
    // These are two separate runs, so equality also requires that the page holds nothing that
    // depends on where it is written.
    EXPECT_EQ(to_stdout.out, e2e::read_file(file));
    // Nothing is left in the folder or beside it under the name "-".
    EXPECT_FALSE(fs::exists(folder + "/report.html"));
    EXPECT_FALSE(fs::exists("-"));
}

// --open hands the written page to xdg-open, here a script on PATH that records its argument;
// a page that did not open is never reported as opened.
TEST(vexmo_streams, report_open_hands_the_page_to_xdg_open) {
    // PATH will be one of these directories alone, so an xdg-open installed on the machine is not
    // found.
    const std::string bin = root + "/bin", empty_bin = root + "/no-bin";
    const std::string asked = root + "/xdg-open-asked";
    fs::create_directories(bin);
    fs::create_directories(empty_bin);
    struct open_case {
        std::string name, path;
        int xdg_status; // -1: no xdg-open on PATH
        int exit_code;
        std::string said;
    };
    const std::vector<open_case> cases = {
        {"opened", bin, 0, 0, ""},
        {"xdg_open_failed", bin, 4, 1, "xdg-open failed (exit status 4)"},
        {"no_xdg_open", empty_bin, -1, 1, "there is no xdg-open here"},
    };
    const std::string page = root + "/opened.html";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left, so that the files checked below come from this run.
        fs::remove(asked);
        fs::remove(page);
        if (c.xdg_status >= 0) {
            // printf writes one line for each argument, so the later comparison with the page's
            // path and one newline also proves that exactly one argument was passed.
            e2e::write_file(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + asked +
                                                   "'\nexit " + std::to_string(c.xdg_status) +
                                                   "\n");
            fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
        }
        const e2e::program_run r = e2e::run_program(
            {"/usr/bin/env", "PATH=" + c.path, VEXMO_PATH, "report", folder, "-o", page, "--open"},
            run_limit_ms);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        // The page must be there even when opening it failed.
        EXPECT_TRUE(fs::exists(page));
        if (c.xdg_status >= 0) {
            EXPECT_EQ(e2e::read_file(asked), page + "\n");
        }
        if (c.exit_code == 0) {
            EXPECT_EQ(r.err.find("did not open"), std::string::npos) << r.err;
        } else {
            EXPECT_NE(r.err.find("did not open: " + c.said), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("open " + page + " in a browser"), std::string::npos) << r.err;
        }
    }
    // A page sent to standard output leaves no file to open, so the combination is a usage error,
    // found before anything is printed.
    const e2e::program_run r = vexmo({"report", folder, "-o", "-", "--open"});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.out, "");
}

// --help at the terminal's width (COLUMNS here): no line wider, no word lost or broken.
TEST(vexmo_streams, help_is_wrapped_at_the_terminal_width) {
    // Run by its bare name, as a user types it, so that the usage line holds no long path.
    const std::string bin = root + "/named";
    fs::create_directories(bin);
    // create_symlink throws if the name is already taken.
    fs::remove(bin + "/vexmo");
    fs::create_symlink(VEXMO_PATH, bin + "/vexmo");
    auto help = [&](const std::string &columns, const std::vector<std::string> &args) {
        std::vector<std::string> argv = {"/usr/bin/env", "PATH=" + bin, "COLUMNS=" + columns,
                                         "vexmo"};
        argv.insert(argv.end(), args.begin(), args.end());
        return e2e::run_program(argv, run_limit_ms);
    };
    // Splits at blanks and newlines, so indentation and line breaks drop out of the comparison.
    // The space added to the text ends the last word.
    auto words = [](const std::string &text) {
        std::vector<std::string> out;
        std::string word;
        for (char c : text + " ")
            if (c == ' ' || c == '\n') {
                if (!word.empty())
                    out.push_back(word);
                word.clear();
            } else {
                word += c;
            }
        return out;
    };
    const std::vector<std::vector<std::string>> commands = {
        {"--help"}, {"geotag", "--help"}, {"help", "report"}, {"help"}};
    for (const auto &args : commands) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        // The reference for the narrow runs: its words must all reappear, in the same order.
        const e2e::program_run wide = help("1000", args);
        ASSERT_EQ(wide.exit_code, 0) << wide.err;
        for (const size_t width : {50, 72}) {
            const e2e::program_run r = help(std::to_string(width), args);
            ASSERT_EQ(r.exit_code, 0) << r.err;
            size_t start = 0, widest = 0;
            while (start < r.out.size()) {
                // A last line without a newline makes find return npos, which min cuts to the
                // size. For "ab\ncd" the lines are 0 to 2 and 3 to 5, then start is 6 and the loop
                // ends.
                const size_t end = std::min(r.out.find('\n', start), r.out.size());
                const std::string line = r.out.substr(start, end - start);
                // Columns, not bytes: "±" is two bytes.
                widest = std::max<size_t>(
                    widest, size_t(std::count_if(line.begin(), line.end(), [](char c) {
                        // Skips UTF-8 continuation bytes, whose top bits are 10. "±" is C2 B1: C2
                        // is counted, B1 is not, which gives one column.
                        return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
                    })));
                start = end + 1;
            }
            EXPECT_LE(widest, width) << r.out;
            EXPECT_EQ(words(r.out), words(wide.out));
            // More lines than the wide run shows that the text was really wrapped, and was not
            // merely short enough already.
            EXPECT_GT(std::count(r.out.begin(), r.out.end(), '\n'),
                      std::count(wide.out.begin(), wide.out.end(), '\n'));
        }
    }
}

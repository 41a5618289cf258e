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

constexpr int run_limit_ms = 60000;
const std::vector<std::string> model = {"--serial", "A7305512"};

struct fixture {
    fs::path root;
    fs::path sim;             // the simulator's log
    fs::path dl;              // a complete download of it
    fs::path outside;         // files that links in the hostile folders point at
    std::string first_record; // "meas/meas0000.dat": the first SHA256SUMS names
};
fixture *the = nullptr;

e2e::program_run download(const fs::path &dir) {
    std::vector<std::string> argv = {VEXMO_SIM_PATH, "--usb", "--load", the->sim.string()};
    argv.insert(argv.end(), model.begin(), model.end());
    for (const char *a : {"--", VEXMO_PATH, "download", "--wait", "0", "-o"})
        argv.push_back(a);
    argv.push_back(dir.string());
    return e2e::run_program(argv, run_limit_ms);
}

class hostile_environment : public testing::Environment {
public:
    void SetUp() override {
        char name[] = "/tmp/e2e-hostile-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        auto *f = new fixture;
        f->root = name;
        f->sim = f->root / "sim";
        f->dl = f->root / "dl";
        f->outside = f->root / "outside";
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
        f->first_record = line.substr(66);
        fs::create_directories(f->outside);
        for (const char *file : {"entries.csv", "log.json", "SHA256SUMS"})
            fs::copy_file(f->dl / file, f->outside / file);
        fs::copy_file(f->dl / f->first_record, f->outside / "record.dat");
    }
    void TearDown() override {
        if (!the)
            return;
        std::error_code ec;
        fs::remove_all(the->root, ec);
        delete the;
        the = nullptr;
    }
};

const testing::Environment *const env = testing::AddGlobalTestEnvironment(new hostile_environment);

// Every file outside the case's folder, with its bytes and modification time.
std::map<std::string, std::string> outside_state() {
    std::map<std::string, std::string> state;
    for (const auto &e : fs::recursive_directory_iterator(the->outside)) {
        struct stat st {};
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
        uint8_t b = uint8_t(text[i]);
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
    const char *says;
};
struct hostile_case {
    const char *name;
    std::function<void(const fs::path &)> spoil;
    expectation exp, print, report, down;
};

void link_to(const fs::path &dir, const std::string &file, const fs::path &target) {
    fs::remove(dir / file);
    fs::create_symlink(target, dir / file);
}
void fifo_at(const fs::path &dir, const std::string &file) {
    fs::remove(dir / file);
    ASSERT_EQ(mkfifo((dir / file).c_str(), 0644), 0) << file;
}
void oversize(const fs::path &dir, const std::string &file, uintmax_t size) {
    fs::resize_file(dir / file, size); // sparse: the bound is met without filling a disk
}

const char *const link_said = "a symbolic link, which vexmo does not follow";
const char *const fifo_said = "a FIFO, not a regular file";
const char *const size_said = "this file can hold";
constexpr uintmax_t two_gib = uintmax_t(2) << 30;

std::vector<hostile_case> hostile_cases() {
    const std::string rec = the->first_record;
    const std::string rec_said = rec + ": ";
    // The expectations hold pointers: these outlive the table.
    static std::string rec_link, rec_fifo, rec_size;
    rec_link = rec_said + link_said;
    rec_fifo = rec_said + fifo_said;
    rec_size = rec_said + "5000 bytes, more than the 4063";
    const expectation quiet{0, ""};
    // A download never writes in place of what is not a regular file: it names it and stops.
    const expectation kept_in_place{1, "not a regular file; it is left as it is"};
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
             std::string sums = e2e::read_file((d / "SHA256SUMS").string());
             sums += std::string(64, 'a') + "  \x1b]0;owned\x07\x1b[2J.dat\n";
             sums += std::string(64, 'b') + "  meas/\x1b[31m\x7f\xc2\x85.dat\n";
             e2e::write_file(d / "SHA256SUMS", sums);
         },
         quiet, quiet, quiet, quiet},
    };
}

class VexmoHostileFolder : public testing::TestWithParam<const char *> {};

e2e::program_run run_command(const std::string &command, const fs::path &dir) {
    if (command == "download")
        return download(dir);
    return e2e::run_program({VEXMO_PATH, command, dir.string()}, run_limit_ms);
}

TEST_P(VexmoHostileFolder, EndsWithTheDocumentedCodeAndAClearEscapedMessage) {
    ASSERT_TRUE(the);
    const std::string command = GetParam();
    const auto before = outside_state();
    for (const auto &c : hostile_cases()) {
        SCOPED_TRACE(c.name);
        const expectation &want = command == "export"   ? c.exp
                                  : command == "print"  ? c.print
                                  : command == "report" ? c.report
                                                        : c.down;
        fs::path dir = the->root / (command + "-" + c.name);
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
        if (command == "download" && want.code == 0 && !HasFailure()) {
            // Whatever was in the way is replaced: the folder holds the log again.
            for (const auto &e : fs::directory_iterator(the->dl / "meas")) {
                fs::path saved = dir / "meas" / e.path().filename();
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(saved))) << saved;
                EXPECT_EQ(e2e::read_file(saved.string()), e2e::read_file(e.path().string()))
                    << saved;
            }
            for (const char *file : {"entries.csv", "SHA256SUMS", "log.json"})
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / file))) << file;
        }
        fs::remove_all(dir);
    }
}

INSTANTIATE_TEST_SUITE_P(Command, VexmoHostileFolder,
                         testing::Values("export", "print", "report", "download"),
                         [](const auto &info) { return std::string(info.param); });

} // namespace

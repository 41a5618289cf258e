// SPDX-License-Identifier: MIT
// Soak: many full downloads through a simulated USB instrument with a little of every
// transmission fault, late answers included. A run may end in a reported error, but it must
// never deliver a wrong or repeated record, hang or crash. Two soaks: the built vexmoint-test,
// judged by its printout, and vexmo download, judged by the bytes of the records it saves (the
// printout shows values with a few decimals and would let a wrong record through).
// VEXMO_SOAK_RUNS sets the number of runs of each soak, VEXMO_SOAK_JOBS how many run at once
// (the runs mostly wait for time-outs), and VEXMO_SOAK_FAULTS, when set, replaces the fault
// options (words split at spaces).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"
#include "soak_check.h"

namespace {

namespace fs = std::filesystem;
using e2e::verdict;

constexpr int run_limit_ms = 120000;

// Five records: type 1 and type 2, one series with no points, one with a second line.
const std::vector<std::string> instrument = {
    "--seed", "9", "--entries", "5", "--time", "2024-03-05 07:08:09", "--freeze-clock"};
constexpr size_t instrument_records = 5;

std::vector<std::string> sim_argv(const std::vector<std::string> &faults,
                                  const std::vector<std::string> &program) {
    std::vector<std::string> argv = {VEXMO_SIM_PATH, "--usb"};
    argv.insert(argv.end(), instrument.begin(), instrument.end());
    argv.insert(argv.end(), faults.begin(), faults.end());
    argv.push_back("--");
    argv.insert(argv.end(), program.begin(), program.end());
    return argv;
}

std::vector<std::string> download_argv(const std::vector<std::string> &faults) {
    return sim_argv(faults, {VEXMOINT_TEST_PATH});
}

int env_count(const char *name, int fallback) {
    const char *s = std::getenv(name);
    if (!s || !*s)
        return fallback;
    char *end = nullptr;
    long v = std::strtol(s, &end, 10);
    return *end == '\0' && v > 0 && v < 1000000 ? int(v) : fallback;
}

// Late answers past one time-out (1000 ms) and past two (1900 ms) of the 800 ms reads, beside
// junk, broken checks, dropped answers and resend notices.
std::vector<std::string> soak_faults() {
    const char *s = std::getenv("VEXMO_SOAK_FAULTS");
    if (!s || !*s)
        return {"--noise", "0.01",       "--noise-markers", "--corrupt", "0.01",
                "--drop",  "0.01",       "--resend",        "0.01",      "--delay",
                "0.02",    "--delay-ms", "1000,1900"};
    std::vector<std::string> words;
    std::istringstream in(s);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// The first line of a printout that reports an error.
std::string first_error_line(const std::string &out) {
    for (const char *mark : {"Command ", "Device connection error!", "Error downloading data!"}) {
        size_t at = out.find(mark);
        if (at != std::string::npos)
            return out.substr(at, out.find('\n', at) - at);
    }
    return "(none)";
}

// vexmo's first failure without the record's name and offset: the cause after "failed: ", else
// the whole first line.
std::string first_vexmo_error(const std::string &err) {
    if (err.empty())
        return "(none)";
    std::string line = err.substr(0, err.find('\n'));
    size_t at = line.find("failed: ");
    if (at == std::string::npos)
        return line;
    line = line.substr(at + 8);
    return line.substr(0, line.find(':'));
}

struct outcome {
    verdict v = verdict::wrong;
    std::string detail; // wrong: what went astray; reported_error: the kind of error
};

// Runs the soak's downloads, VEXMO_SOAK_JOBS at once, each with its own fault seed, prints the
// tally and fails on every wrong run.
void soak(const char *name, const std::function<outcome(const std::vector<std::string> &args,
                                                        const std::string &seed)> &one_run) {
    const int runs = env_count("VEXMO_SOAK_RUNS", VEXMO_SOAK_DEFAULT_RUNS);
    const int jobs = env_count("VEXMO_SOAK_JOBS", 16);
    const std::vector<std::string> faults = soak_faults();
    std::atomic<int> next{0};
    std::mutex m;
    int clean_runs = 0, reported = 0;
    std::vector<std::string> failures;
    std::map<std::string, int> error_kinds;

    auto worker = [&] {
        for (int i; (i = next++) < runs;) {
            const std::string seed = std::to_string(1000 + i);
            std::vector<std::string> args = {"--fault-seed", seed};
            args.insert(args.end(), faults.begin(), faults.end());
            outcome o = one_run(args, seed);
            std::lock_guard<std::mutex> lock(m);
            if (o.v == verdict::wrong)
                failures.push_back("fault seed " + seed + ": " + o.detail);
            else if (o.v == verdict::clean)
                ++clean_runs;
            else
                ++reported, ++error_kinds[o.detail];
        }
    };
    std::vector<std::thread> pool;
    for (int k = 0; k < jobs; ++k)
        pool.emplace_back(worker);
    for (auto &t : pool)
        t.join();

    std::printf("soak %s: %d runs, %d clean downloads, %d reported errors, %zu failures\n", name,
                runs, clean_runs, reported, failures.size());
    for (const auto &[line, count] : error_kinds)
        std::printf("soak %s:   %dx %s\n", name, count, line.c_str());
    for (size_t k = 0; k < failures.size() && k < 3; ++k)
        ADD_FAILURE() << failures[k];
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << runs << " runs failed";
}

class clean_reference : public testing::Test {
protected:
    void SetUp() override {
        e2e::program_run run = e2e::run_program(download_argv({}), run_limit_ms);
        ASSERT_FALSE(run.timed_out);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        ASSERT_TRUE(e2e::split_clean_printout(run.out, clean)) << run.out;
        // Distinct records, or a repeated one could pass for the next.
        ASSERT_EQ(std::set<std::string>(clean.records.begin(), clean.records.end()).size(),
                  instrument_records)
            << run.out;
        clean_text = run.out;
    }
    e2e::clean_printout clean;
    std::string clean_text;
};

TEST_F(clean_reference, faulty_downloads_print_only_clean_records) {
    soak("printout", [&](const std::vector<std::string> &args, const std::string &) {
        e2e::program_run run = e2e::run_program(download_argv(args), run_limit_ms);
        if (run.timed_out || run.exit_code != 0) {
            std::string why =
                run.timed_out ? "no end in time" : "exit code " + std::to_string(run.exit_code);
            return outcome{verdict::wrong, why + "\n" + run.out + run.err};
        }
        e2e::judgement j = e2e::judge_printout(clean, run.out);
        if (j.v == verdict::wrong)
            return outcome{j.v, j.detail + "\n" + e2e::unified_diff_text(clean_text, run.out)};
        return outcome{j.v, j.v == verdict::clean ? "" : first_error_line(run.out)};
    });
}

// The records of the log as the simulator saves them, and a fault-free vexmo download that must
// deliver every one of them exactly. Each run downloads into a fresh folder under root.
class clean_records : public testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/e2e-soak-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
        std::vector<std::string> save = {VEXMO_SIM_PATH};
        save.insert(save.end(), instrument.begin(), instrument.end());
        save.insert(save.end(), {"--save-log", root + "/log"});
        e2e::program_run saved = e2e::run_program(save, run_limit_ms);
        ASSERT_EQ(saved.exit_code, 0) << saved.err;
        ASSERT_EQ(e2e::expected_records(root + "/log", expected), "");
        ASSERT_EQ(expected.size(), instrument_records);
        std::set<std::string> contents;
        for (const auto &[file, bytes] : expected)
            contents.insert(bytes);
        ASSERT_EQ(contents.size(), expected.size()) << "records must differ from each other";

        e2e::program_run run;
        e2e::judgement j = fetch({}, "clean", run);
        ASSERT_EQ(j.v, verdict::clean) << j.detail << "\n" << run.err;
    }
    void TearDown() override {
        std::error_code ec;
        if (!root.empty())
            fs::remove_all(root, ec);
    }

    e2e::judgement fetch(const std::vector<std::string> &faults, const std::string &tag,
                         e2e::program_run &run) {
        const std::string out = root + "/run-" + tag;
        run = e2e::run_program(
            sim_argv(faults, {VEXMO_PATH, "-q", "download", "--wait", "0", "-o", out}),
            run_limit_ms);
        e2e::judgement j = run.timed_out
                               ? e2e::judgement{verdict::wrong, "no end in time"}
                               : e2e::judge_records(expected, e2e::files_in(out + "/meas"),
                                                    run.exit_code, run.err);
        std::error_code ec;
        fs::remove_all(out, ec);
        return j;
    }

    std::string root;
    e2e::record_files expected;
};

TEST_F(clean_records, faulty_downloads_save_only_exact_records) {
    soak("records", [&](const std::vector<std::string> &args, const std::string &seed) {
        e2e::program_run run;
        e2e::judgement j = fetch(args, seed, run);
        if (j.v == verdict::wrong)
            return outcome{j.v, j.detail + "\n" + run.err};
        return outcome{j.v, j.v == verdict::clean ? "" : first_vexmo_error(run.err)};
    });
}

// Unplugged right after the answer to the N-th file read: inside the first record, after its
// last read (the 10th), inside the second and inside the third. The program reports the lost
// link and prints each record at most once.
class unplug_during_download : public clean_reference, public testing::WithParamInterface<int> {};

TEST_P(unplug_during_download, reports_error_and_prints_records_once) {
    e2e::program_run run = e2e::run_program(
        download_argv({"--unplug-cmd", "8211:" + std::to_string(GetParam())}), run_limit_ms);
    ASSERT_FALSE(run.timed_out) << run.out;
    EXPECT_EQ(run.exit_code, 0) << run.err;
    e2e::judgement j = e2e::judge_printout(clean, run.out);
    EXPECT_EQ(j.v, verdict::reported_error) << j.detail << "\n" << run.out;
    EXPECT_NE(run.out.find("Command download_record error(code="), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(file_read, unplug_during_download, testing::Values(1, 10, 14, 25));

// The judge itself, on a small printout: what it must let pass and what it must catch.
const char clean_sample[] = "Found devices:\n   USBF:1-1/0c44\n\n\nDevice connected.\n\n"
                            "FW version:2.15\nSerial No:A1234567\nDate:5/3/2024\nTime:7:08:09\n"
                            "\n\nDownloading entry table(3 entries)...\nDone.\n\nEntries:\n"
                            "    [0000] : 5 \n    [0001] : 3  note\n    [0002] : 4 \n\n\n"
                            "3: 1 2017/10/27 09:00:00 Type=2,CurveS=0,CurveC=0 [ 0]\n\n"
                            "4: 2 7 2017/10/27 09:00:01 Type=1 [ 1/ 2]\n"
                            "5: 3 2017/10/27 09:00:02 Type=2,CurveS=0,CurveC=0 [ 6]\n"
                            "                (a)(b)(c)(d)(e)\n                (f)\n"
                            "\n\nDevice disconnected.\n";

std::string replaced(std::string s, const std::string &from, const std::string &to) {
    size_t at = s.find(from);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no \"" << from << "\" in the sample";
        return s;
    }
    return s.replace(at, from.size(), to);
}

struct judge_case {
    const char *name;
    std::string out;
    verdict expected;
};

TEST(soak_judge, tells_reported_errors_from_wrong_printouts) {
    const std::string c = clean_sample;
    const std::string r1 = "3: 1 2017/10/27 09:00:00 Type=2,CurveS=0,CurveC=0 [ 0]\n\n";
    const std::string r2 = "4: 2 7 2017/10/27 09:00:01 Type=1 [ 1/ 2]\n";
    const std::string end = "\n\nDevice disconnected.\n";
    const std::string listed = c.substr(0, c.find(r1));
    const judge_case cases[] = {
        {"identical", c, verdict::clean},
        {"connection error", "Found devices:\n   USBF:1-1/0c44\nDevice connection error!\n",
         verdict::reported_error},
        {"display errors",
         replaced(replaced(c, "Serial No:A1234567\n", "Command disp_serial_no error(code=1)!\n"),
                  "Date:5/3/2024\nTime:7:08:09\n", "Command disp_time error(code=255)!\n"),
         verdict::reported_error},
        {"parameter block error",
         c.substr(0, c.find("Downloading")) + "Command download_all_meas error(code=255)!\n" + end,
         verdict::reported_error},
        {"read error in the second record",
         listed + r1 + "Command download_record error(code=-1002)!\n\nError downloading data!\n" +
             end,
         verdict::reported_error},
        {"empty read of the first record", listed + "\nError downloading data!\n" + end,
         verdict::reported_error},
        {"record missing without an error", listed + r2 + c.substr(c.find("5: 3")), verdict::wrong},
        {"record printed twice", listed + r1 + r1 + "\nError downloading data!\n" + end,
         verdict::wrong},
        {"one digit changed", replaced(c, "(c)", "(C)"), verdict::wrong},
        {"error line without the final message",
         listed + r1 + "Command download_record error(code=1)!\n" + end, verdict::wrong},
        {"serial changed", replaced(c, "A1234567", "A1234568"), verdict::wrong},
        {"entry count changed", replaced(c, "(3 entries)", "(0 entries)"), verdict::wrong},
        {"disconnection missing", c.substr(0, c.size() - end.size()), verdict::wrong},
    };
    e2e::clean_printout clean;
    ASSERT_TRUE(e2e::split_clean_printout(c, clean));
    ASSERT_EQ(clean.records.size(), 3u);
    for (const auto &k : cases)
        EXPECT_EQ(e2e::judge_printout(clean, k.out).v, k.expected) << k.name << "\n" << k.out;
}

// The record judge on two small records: an error excuses a missing record, never a wrong one.
TEST(soak_judge, tells_reported_errors_from_wrong_records) {
    const std::string a(40, 'a'), b = std::string(39, 'b') + 'c';
    const e2e::record_files expected = {{"meas0001.dat", a}, {"meas0004.dat", b}};
    const std::string error = "vexmo: meas/meas0004.dat: read at offset 0 failed: the link is "
                              "down or closed\nvexmo: 1 of 2 records are missing\n";
    struct {
        const char *name;
        e2e::record_files written;
        int exit_code;
        std::string err;
        verdict expected;
    } cases[] = {
        {"both exact", expected, 0, "", verdict::clean},
        {"both exact beside a part file",
         {{"meas0001.dat", a}, {"meas0004.dat", b}, {"meas0002.dat.part", "x"}},
         0,
         "",
         verdict::clean},
        {"one exact, one missing", {{"meas0001.dat", a}}, 6, error, verdict::reported_error},
        {"a part file in place of the missing one",
         {{"meas0001.dat", a}, {"meas0004.dat.part", b.substr(0, 20)}},
         6,
         error,
         verdict::reported_error},
        {"nothing saved", {}, 6, error, verdict::reported_error},
        {"nothing saved, nothing said", {}, 6, "umockdev: note\n", verdict::wrong},
        {"the other record's bytes",
         {{"meas0001.dat", b}, {"meas0004.dat", b}},
         0,
         "",
         verdict::wrong},
        {"one byte changed beside an error",
         {{"meas0004.dat", std::string(39, 'b') + 'd'}},
         6,
         error,
         verdict::wrong},
        {"cut short under the record's name",
         {{"meas0001.dat", a.substr(0, 39)}},
         6,
         error,
         verdict::wrong},
        {"unexpected name",
         {{"meas0001.dat", a}, {"meas0004.dat", b}, {"meas0002.dat", a}},
         0,
         "",
         verdict::wrong},
        {"record missing on exit 0", {{"meas0004.dat", b}}, 0, "", verdict::wrong},
        {"incomplete with nothing missing", expected, 6, error, verdict::wrong},
        {"exit 1", {{"meas0001.dat", a}}, 1, error, verdict::wrong},
        {"command failed before the download",
         {},
         5,
         "vexmo: cannot read the serial number\n",
         verdict::reported_error},
        {"connection failed before the download",
         {},
         4,
         "vexmo: cannot connect\n",
         verdict::reported_error},
        {"command failed after a record", {{"meas0001.dat", a}}, 5, error, verdict::wrong},
        {"crash", {}, 134, error, verdict::wrong},
    };
    for (const auto &k : cases)
        EXPECT_EQ(e2e::judge_records(expected, k.written, k.exit_code, k.err).v, k.expected)
            << k.name;
}

} // namespace

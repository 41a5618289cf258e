// Soak: many full downloads by the built vexmoint-test through a simulated USB instrument with
// a little of every transmission fault. A run may end in a reported error, but it must never
// print a wrong or repeated record, hang or crash. VEXMO_SOAK_RUNS sets the number of runs,
// VEXMO_SOAK_JOBS how many run at once (the runs mostly wait for time-outs), and
// VEXMO_SOAK_FAULTS, when set, replaces the fault options (words split at spaces).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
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

using e2e::verdict;

constexpr int run_limit_ms = 120000;

// Five records: type 1 and type 2, one series with no points, one with a second line.
const std::vector<std::string> instrument = {"--seed", "9", "--entries", "5", "--time",
                                             "2024-03-05 07:08:09", "--freeze-clock"};

std::vector<std::string> download_argv(const std::vector<std::string> &faults) {
    std::vector<std::string> argv = {VEXMO_SIM_PATH, "--usb"};
    argv.insert(argv.end(), instrument.begin(), instrument.end());
    argv.insert(argv.end(), faults.begin(), faults.end());
    argv.insert(argv.end(), {"--", VEXMOINT_TEST_PATH});
    return argv;
}

int env_count(const char *name, int fallback) {
    const char *s = std::getenv(name);
    if (!s || !*s)
        return fallback;
    char *end = nullptr;
    long v = std::strtol(s, &end, 10);
    return *end == '\0' && v > 0 && v < 1000000 ? int(v) : fallback;
}

std::vector<std::string> soak_faults() {
    const char *s = std::getenv("VEXMO_SOAK_FAULTS");
    if (!s || !*s)
        return {"--noise", "0.01", "--noise-markers", "--corrupt", "0.01", "--drop", "0.01",
                "--resend", "0.01"};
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

class clean_reference : public testing::Test {
  protected:
    void SetUp() override {
        e2e::program_run run = e2e::run_program(download_argv({}), run_limit_ms);
        ASSERT_FALSE(run.timed_out);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        ASSERT_TRUE(e2e::split_clean_printout(run.out, clean)) << run.out;
        // Distinct records, or a repeated one could pass for the next.
        ASSERT_EQ(std::set<std::string>(clean.records.begin(), clean.records.end()).size(), 5u)
            << run.out;
        clean_text = run.out;
    }
    e2e::clean_printout clean;
    std::string clean_text;
};

TEST_F(clean_reference, faulty_downloads_print_only_clean_records) {
    const int runs = env_count("VEXMO_SOAK_RUNS", VEXMO_SOAK_DEFAULT_RUNS);
    const int jobs = env_count("VEXMO_SOAK_JOBS", 4);
    std::atomic<int> next{0};
    std::mutex m;
    int clean_runs = 0, reported = 0;
    std::vector<std::string> failures;
    std::map<std::string, int> error_kinds;
    const std::vector<std::string> faults = soak_faults();

    auto worker = [&] {
        for (int i; (i = next++) < runs;) {
            const std::string seed = std::to_string(1000 + i);
            std::vector<std::string> args = {"--fault-seed", seed};
            args.insert(args.end(), faults.begin(), faults.end());
            e2e::program_run run = e2e::run_program(download_argv(args), run_limit_ms);
            e2e::judgement j = e2e::judge_printout(clean, run.out);
            std::lock_guard<std::mutex> lock(m);
            if (run.timed_out || run.exit_code != 0) {
                failures.push_back("fault seed " + seed + ": " +
                                   (run.timed_out ? "no end in time"
                                                  : "exit code " + std::to_string(run.exit_code)) +
                                   "\n" + run.out + run.err);
            } else if (j.v == verdict::wrong) {
                failures.push_back("fault seed " + seed + ": " + j.detail + "\n" +
                                   e2e::unified_diff_text(clean_text, run.out));
            } else if (j.v == verdict::clean) {
                ++clean_runs;
            } else {
                ++reported;
                ++error_kinds[first_error_line(run.out)];
            }
        }
    };
    std::vector<std::thread> pool;
    for (int k = 0; k < jobs; ++k)
        pool.emplace_back(worker);
    for (auto &t : pool)
        t.join();

    std::printf("soak: %d runs, %d clean downloads, %d reported errors, %zu failures\n", runs,
                clean_runs, reported, failures.size());
    for (const auto &[line, count] : error_kinds)
        std::printf("soak:   %dx %s\n", count, line.c_str());
    for (size_t k = 0; k < failures.size() && k < 3; ++k)
        ADD_FAILURE() << failures[k];
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << runs << " runs failed";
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
        {"record missing without an error", listed + r2 + c.substr(c.find("5: 3")),
         verdict::wrong},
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

} // namespace

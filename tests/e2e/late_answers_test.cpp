// SPDX-License-Identifier: MIT
// Answers that come after the library stopped waiting for them: many downloads over a pty and
// over TCP from a simulator that answers some requests seconds late, in order, so that a late
// answer holds back those behind it. Every record a run saves must be the log's, byte for byte,
// whatever the run's exit code; a run that could not finish says so, and a second run into the
// same folder from a well instrument completes it. VEXMO_LATE_RUNS sets the runs of each case.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"
#include "soak_check.h"

namespace {

namespace fs = std::filesystem;
using e2e::verdict;

constexpr int run_limit_ms = 180000;

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

int env_count(const char *name, int fallback) {
    const char *s = std::getenv(name);
    char *end = nullptr;
    long v = s && *s ? std::strtol(s, &end, 10) : 0;
    return s && *s && *end == '\0' && v > 0 && v < 100000 ? int(v) : fallback;
}

struct late_case {
    const char *name;
    const char *front_end; // --pty, --tcp or --usb
    int entries;           // of the simulated log; 70 needs three entry-list slices
    // The fault options of run i.
    std::function<std::vector<std::string>(int i)> faults;
    // A few late answers: the first run must save every record.
    bool whole_at_once = false;
};
void PrintTo(const late_case &c, std::ostream *os) { *os << c.name; }

std::vector<std::string> instrument(int entries) {
    return {"--seed",
            "9",
            "--entries",
            std::to_string(entries),
            "--time",
            "2024-03-05 07:08:09",
            "--freeze-clock",
            "--lifetime",
            "170"};
}

// Runs vexmo download from a simulator with these options into out; "" when the simulator did
// not start, else the run.
bool download(const late_case &c, const std::vector<std::string> &sim_options,
              const std::string &out, const std::string &err_path, e2e::program_run &run) {
    const std::vector<std::string> args = {"-q", "download", "--wait", "0", "-o", out};
    if (std::string(c.front_end) == "--usb") {
        // vexmo finds the instrument inside the simulator's USB testbed.
        std::vector<std::string> argv = concat({VEXMO_SIM_PATH, "--usb"}, sim_options);
        argv = concat(concat(argv, {"--", VEXMO_PATH}), args);
        run = e2e::run_program(argv, run_limit_ms);
        return true;
    }
    e2e::background_program sim;
    std::vector<std::string> argv = {VEXMO_SIM_PATH, c.front_end};
    if (std::string(c.front_end) == "--tcp")
        argv.push_back("0");
    std::string where = sim.start(concat(argv, sim_options), err_path);
    if (where.empty())
        return false;
    if (std::string(c.front_end) == "--tcp")
        where = "127.0.0.1:" + where;
    run = e2e::run_program(concat({VEXMO_PATH, "-c", where}, args), run_limit_ms);
    return true;
}

class late_answers : public testing::TestWithParam<late_case> {
protected:
    void SetUp() override {
        char name[] = "/tmp/e2e-late-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root = name;
        std::vector<std::string> save = concat({VEXMO_SIM_PATH}, instrument(GetParam().entries));
        save = concat(save, {"--save-log", root + "/log"});
        e2e::program_run saved = e2e::run_program(save, run_limit_ms);
        ASSERT_EQ(saved.exit_code, 0) << saved.err;
        ASSERT_EQ(e2e::expected_records(root + "/log", expected), "");
    }
    void TearDown() override {
        std::error_code ec;
        if (!root.empty() && !HasFailure())
            fs::remove_all(root, ec);
    }
    std::string root;
    e2e::record_files expected;
};

TEST_P(late_answers, never_save_a_wrong_byte_and_resume_to_a_whole_folder) {
    const late_case &c = GetParam();
    const int runs = env_count("VEXMO_LATE_RUNS", VEXMO_LATE_DEFAULT_RUNS);
    std::atomic<int> next{0};
    std::mutex m;
    int clean = 0, resumed = 0;
    std::vector<std::string> failures;
    auto fail = [&](int i, const std::string &what) {
        std::lock_guard lock(m);
        failures.push_back("run " + std::to_string(i) + ": " + what);
    };
    auto worker = [&] {
        for (int i; (i = next++) < runs;) {
            const std::string out = root + "/run-" + std::to_string(i);
            const std::vector<std::string> model = instrument(c.entries);
            std::vector<std::string> faults =
                concat({"--fault-seed", std::to_string(500 + i)}, c.faults(i));
            e2e::program_run run;
            if (!download(c, concat(model, faults), out, out + ".sim.err", run)) {
                fail(i, "the simulator did not start");
                continue;
            }
            if (run.timed_out) {
                fail(i, "no end in time");
                continue;
            }
            e2e::judgement j =
                e2e::judge_records(expected, e2e::files_in(out + "/meas"), run.exit_code, run.err);
            if (j.v == verdict::wrong) {
                fail(i, j.detail + "\n" + run.err);
                continue;
            }
            if (j.v == verdict::clean) {
                std::lock_guard lock(m);
                ++clean;
                continue;
            }
            if (c.whole_at_once) {
                fail(i, "not whole at once: " + j.detail + "\n" + run.err);
                continue;
            }
            // Cut short with an error: the same folder from a well instrument must end whole.
            e2e::program_run again;
            if (!download(c, model, out, out + ".sim2.err", again)) {
                fail(i, "the simulator did not start for the resume");
                continue;
            }
            e2e::judgement k = e2e::judge_records(expected, e2e::files_in(out + "/meas"),
                                                  again.exit_code, again.err);
            if (k.v != verdict::clean) {
                fail(i, "the resume after \"" + run.err + "\" did not complete: " + k.detail +
                            "\n" + again.err);
                continue;
            }
            std::lock_guard lock(m);
            ++resumed;
        }
    };
    std::vector<std::thread> pool;
    const int jobs = env_count("VEXMO_SOAK_JOBS", 12);
    for (int k = 0; k < jobs; ++k)
        pool.emplace_back(worker);
    for (auto &t : pool)
        t.join();
    std::printf("late answers %s: %d runs, %d whole at once, %d resumed, %zu failures\n", c.name,
                runs, clean, resumed, failures.size());
    for (size_t k = 0; k < failures.size() && k < 3; ++k)
        ADD_FAILURE() << failures[k];
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << runs << " runs failed";
}

// Answers 3 to 5 s late with chance 3 %, past the 800 ms reads' three time-outs; or the N-th
// file read, or the N-th entry-list slice, answered 5 s late.
std::vector<std::string> random_late(int) { return {"--delay", "0.03", "--delay-ms", "3000,5000"}; }
std::vector<std::string> nth_file_read_late(int i) {
    return {"--delay-cmd", "8211:5000:" + std::to_string(1 + i % 10)};
}
std::vector<std::string> nth_slice_late(int i) {
    return {"--delay-cmd", "8204:5000:" + std::to_string(1 + i % 3)};
}
// Two reads answered 4.5 and 5 s late, past the library's window, in a long log: the run ends
// whole, however many records follow.
std::vector<std::string> two_reads_past_the_window(int i) {
    return {"--delay-cmd", "8211:4503:" + std::to_string(54 + i % 5), "--delay-cmd",
            "8211:4975:" + std::to_string(24 + i % 7)};
}
// Reads answered past one time-out (1000 ms) and past two (1900 ms), inside the window.
std::vector<std::string> reads_past_time_outs(int i) {
    return {"--delay-cmd", "8211:1000:" + std::to_string(10 + i % 9), "--delay-cmd",
            "8211:1900:" + std::to_string(40 + i % 11)};
}

INSTANTIATE_TEST_SUITE_P(
    download, late_answers,
    testing::Values(late_case{"pty_random", "--pty", 5, random_late},
                    late_case{"tcp_random", "--tcp", 5, random_late},
                    late_case{"pty_file_read", "--pty", 5, nth_file_read_late},
                    late_case{"tcp_file_read", "--tcp", 5, nth_file_read_late},
                    late_case{"pty_entry_list", "--pty", 70, nth_slice_late},
                    late_case{"tcp_entry_list", "--tcp", 70, nth_slice_late},
                    late_case{"pty_two_past_window", "--pty", 70, two_reads_past_the_window, true},
                    late_case{"tcp_two_past_window", "--tcp", 70, two_reads_past_the_window, true},
                    late_case{"usb_two_past_window", "--usb", 70, two_reads_past_the_window, true},
                    late_case{"pty_past_time_outs", "--pty", 70, reads_past_time_outs, true},
                    late_case{"tcp_past_time_outs", "--tcp", 70, reads_past_time_outs, true},
                    late_case{"usb_past_time_outs", "--usb", 70, reads_past_time_outs, true}),
    [](const testing::TestParamInfo<late_case> &info) { return std::string(info.param.name); });

} // namespace

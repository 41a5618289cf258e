// SPDX-License-Identifier: MIT
// clear --verified deletes the instrument's whole log, so it must see the whole log: an
// instrument whose parameter block reports fewer entries than its log holds is refused, with
// nothing cleared, even when every record it reports is safely in the folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

namespace fs = std::filesystem;

constexpr int run_limit_ms = 60000;

struct count_case {
    const char *name;
    const char *entry_count; // reported in the parameter block; the log holds 40
    int clear_exit;
    bool cleared;
};
void PrintTo(const count_case &c, std::ostream *os) { *os << c.name; }

class clear_with_entry_count : public testing::TestWithParam<count_case> {};

TEST_P(clear_with_entry_count, clears_only_a_log_seen_whole) {
    const count_case &c = GetParam();
    char name[] = "/tmp/e2e-clear-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string root = name, out = root + "/download", reads = root + "/reads";
    e2e::background_program sim;
    std::string port =
        sim.start({VEXMO_SIM_PATH, "--tcp", "0", "--seed", "4", "--entries", "40", "--entry-count",
                   c.entry_count, "--lifetime", "50", "--read-log", reads},
                  root + "/sim.err");
    ASSERT_FALSE(port.empty()) << e2e::read_file(root + "/sim.err");
    const std::string conn = "127.0.0.1:" + port;
    e2e::program_run got = e2e::run_program(
        {VEXMO_PATH, "-q", "-c", conn, "download", "--wait", "0", "-o", out}, run_limit_ms);
    ASSERT_EQ(got.exit_code, 0) << got.err;
    e2e::program_run clear = e2e::run_program(
        {VEXMO_PATH, "-q", "-c", conn, "clear", "--verified", out, "--yes"}, run_limit_ms);
    EXPECT_EQ(clear.exit_code, c.clear_exit) << clear.err;
    const std::string log = e2e::read_file(reads);
    EXPECT_EQ(log.find("clear") != std::string::npos, c.cleared) << clear.err;
    if (!c.cleared) {
        EXPECT_NE(clear.err.find("past them holds a record; nothing cleared"), std::string::npos)
            << clear.err;
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

INSTANTIATE_TEST_SUITE_P(clear, clear_with_entry_count,
                         testing::Values(count_case{"whole_log", "40", 0, true},
                                         count_case{"count_short_of_the_log", "10", 1, false},
                                         count_case{"count_a_whole_slice_short", "32", 1, false}),
                         [](const testing::TestParamInfo<count_case> &info) {
                             return std::string(info.param.name);
                         });

} // namespace

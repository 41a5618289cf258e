// SPDX-License-Identifier: MIT
// The built vexmoint-test against a simulated USB instrument: its whole standard output is
// compared byte for byte with a hand-checked file under expected/ (see README.md).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

constexpr int run_limit_ms = 120000;

// One small log of 8 entries: type 1 and type 2 records, a type 3 record, an empty entry with
// flag bits, notes, two entries of equal value, a value above 0x7FFFFFFF and three unit texts.
const std::vector<std::string> instrument = {
    "--seed",         "21",       "--entries", "8",    "--time", "2024-03-05 07:08:09",
    "--freeze-clock", "--serial", "A7305512",  "--fw", "3.07b"};

struct output_case {
    const char *name;
    std::vector<std::string> faults; // further simulator options
    const char *expected;            // file under expected/
    const char *absent_from_sim_log; // text that the simulator's -v log must not hold, or null
    std::vector<std::string> in_sim_log = {}; // texts that it must hold: the faults did happen
};

void PrintTo(const output_case &c, std::ostream *os) { *os << c.name; }

const output_case cases[] = {
    {"full_download", {}, "full.txt", nullptr},
    {"no_device", {"--devices", "0"}, "no_device.txt", nullptr},
    // The second instrument would never identify itself, and it must not even be talked to.
    {"two_devices_first_connected",
     {"--devices", "2", "--idle-second", "-v"},
     "two_devices.txt",
     "usb 1: rx"},
    {"serial_without_leading_A", {"--serial", "B7305512"}, "connection_error.txt", nullptr},
    {"firmware_request_rejected", {"--fail-fw"}, "fw_failed.txt", nullptr},
    // Entry 7 is downloaded second (17253 ties with entry 2, the lower index goes first).
    {"third_read_of_second_record_fails", {"--fail-read", "7:3"}, "read_failed.txt", nullptr},
    {"second_record_reads_empty", {"--short-read-record", "7"}, "empty_read.txt", nullptr},
    {"first_read_empty", {"--short-read"}, "empty_first_read.txt", nullptr},
    // Junk with false headers and marker pieces that cost the frame behind it, broken checks,
    // a dropped answer and resend notices: every loss is made good by a repeated request, so
    // the printout is that of the clean download.
    {"download_through_noise_and_notices",
     {"--fault-seed", "3", "--noise", "0.08", "--noise-markers", "--corrupt", "0.05",
      "--resend-cmd", "8201:1", "--resend-cmd", "8204:1", "--resend-cmd", "8211:2", "--resend-cmd",
      "8211:25", "--drop-cmd", "8211:7", "-v"},
     "full.txt",
     nullptr,
     {"junk 8 tx 9211", "(corrupt check)", "(resend notice)", "(dropped)"}},
    {"whole_parameter_block", {"--params-size", "4319"}, "full.txt", nullptr},
    // The second record's last read is answered a time-out late, in its repeated request's
    // wait; the answer to that repeat comes two time-outs late. It belongs to that read and must
    // not become the third record's first read.
    {"late_answer_stays_with_its_read",
     {"--delay-cmd", "8211:1000:20", "--delay-cmd", "8211:1900:21", "-v"},
     "full.txt",
     nullptr,
     {"(delay 1900 ms)", "(delay 1000 ms)"}},
};

class download_output : public testing::TestWithParam<output_case> {};

TEST_P(download_output, matches_expected_file) {
    const output_case &c = GetParam();
    std::vector<std::string> argv = {VEXMO_SIM_PATH, "--usb"};
    argv.insert(argv.end(), instrument.begin(), instrument.end());
    argv.insert(argv.end(), c.faults.begin(), c.faults.end());
    argv.insert(argv.end(), {"--", VEXMOINT_TEST_PATH});

    e2e::program_run run = e2e::run_program(argv, run_limit_ms);
    ASSERT_FALSE(run.timed_out) << "no end within " << run_limit_ms << " ms\n" << run.out;
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const std::string expected = std::string(E2E_EXPECTED_DIR) + "/" + c.expected;
    std::string diff = e2e::unified_diff(expected, run.out);
    EXPECT_TRUE(diff.empty()) << diff;
    for (const auto &text : c.in_sim_log)
        EXPECT_NE(run.err.find(text), std::string::npos) << "no \"" << text << "\" in\n" << run.err;
    if (c.absent_from_sim_log) {
        EXPECT_EQ(run.err.find(c.absent_from_sim_log), std::string::npos) << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(vexmoint_test, download_output, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<output_case> &info) {
                             return std::string(info.param.name);
                         });

} // namespace

// SPDX-License-Identifier: MIT
#include "sim_logs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace e2e {

namespace {
// Prepares simulated instrument logs and collects what a download made of them. save_sim_log has
// the simulator write a log and loads its entries and records as the expected result; tcp_sim then
// serves such a folder to a client. saved_records and checksum_lines read the download folder
// back, so that a test can compare both sides.
constexpr int save_limit_ms = 60000;
}

std::string save_sim_log(const std::string &sim, const std::string &serial, const std::string &seed,
                         const std::string &dir, sim_log &out) {
    out = {serial, dir, {}, {}};
    program_run saved =
        run_program({sim, "--seed", seed, "--entries", "24", "--save-log", dir}, save_limit_ms);
    if (saved.exit_code != 0)
        return "vexmo-sim --save-log: " + saved.err;
    if (std::string problem = read_manifest(dir, out.entries); !problem.empty())
        return problem;
    // Reads the manifest a second time; entries of value 0 stay in out.entries but get no record
    // here.
    return expected_records(dir, out.records);
}

tcp_sim::tcp_sim(const std::string &sim, const std::string &log_dir, const std::string &serial,
                 const std::string &err_path, const std::vector<std::string> &extra) {
    // Port 0 lets the system pick a free port, so simulators can run side by side; the first line
    // printed tells which.
    std::vector<std::string> argv = {sim,        "--tcp", "0",          "--load", log_dir,
                                     "--serial", serial,  "--lifetime", "120"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const std::string printed = program.start(argv, err_path);
    if (printed.empty())
        return;
    port = std::stoi(printed);
    conn = "127.0.0.1:" + printed;
}

std::string test_case_dir(const std::string &root) {
    const testing::TestInfo *t = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(t->test_suite_name()) + "." + t->name();
    // Parameterised tests have slashes in their names, which would nest folders: "A/B.C/0" becomes
    // "A_B.C_0".
    std::replace(name.begin(), name.end(), '/', '_');
    const std::string dir = root + "/" + name;
    std::filesystem::remove_all(dir); // left by an earlier --gtest_repeat iteration
    std::filesystem::create_directories(dir);
    return dir;
}

record_files saved_records(const std::string &dir) {
    record_files files;
    for (const auto &[name, bytes] : files_in(dir + "/meas"))
        if (!name.ends_with(".part"))
            files[name] = bytes;
    return files;
}

std::map<std::string, std::string> checksum_lines(const std::string &dir) {
    std::map<std::string, std::string> sums;
    std::istringstream in(read_file(dir + "/SHA256SUMS"));
    // 64 hex digits and two separator characters precede the name, so it starts at 66; shorter
    // lines are skipped.
    for (std::string line; std::getline(in, line);)
        if (line.size() > 66)
            sums[line.substr(66)] = line.substr(0, 64);
    return sums;
}

} // namespace e2e

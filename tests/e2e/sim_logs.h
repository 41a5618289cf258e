// SPDX-License-Identifier: MIT
// What the tests that download simulated logs into folders share: the logs of two instruments
// as the simulator saves them, a simulator serving one on a TCP port, a folder per test case,
// and the record files a folder holds.
#ifndef E2E_SIM_LOGS_H
#define E2E_SIM_LOGS_H

#include <map>
#include <string>
#include <vector>

#include "run_program.h"
#include "soak_check.h"

namespace e2e {

// One instrument's log as the simulator saved it: the bytes a download must save.
struct sim_log {
    std::string serial, dir;
    std::vector<manifest_entry> entries;
    record_files records; // by file name
};

// Has sim save the log of seed (24 entries) into dir; "" or what went wrong.
std::string save_sim_log(const std::string &sim, const std::string &serial, const std::string &seed,
                         const std::string &dir, sim_log &out);

// A simulator serving log_dir as the instrument serial on a TCP port of its own; extra: more
// options (faults, pacing). conn is empty when it did not start (the cause is in err_path).
struct tcp_sim {
    background_program program;
    std::string conn; // vexmo's short form, 127.0.0.1:PORT
    int port = 0;
    tcp_sim(const std::string &sim, const std::string &log_dir, const std::string &serial,
            const std::string &err_path, const std::vector<std::string> &extra = {});
};

// A new empty folder below root, named after the running test.
std::string test_case_dir(const std::string &root);

// The record files in dir/meas, temporaries left aside.
record_files saved_records(const std::string &dir);

// SHA256SUMS of dir: file as listed -> checksum.
std::map<std::string, std::string> checksum_lines(const std::string &dir);

} // namespace e2e

#endif

// SPDX-License-Identifier: MIT
// Runs a program to its end or to a time limit, with its standard output and error captured.
#ifndef E2E_RUN_PROGRAM_H
#define E2E_RUN_PROGRAM_H

#include <string>
#include <vector>

namespace e2e {

struct program_run {
    std::string out;
    std::string err;
    int exit_code = -1; // 128 + the signal when a signal ended it
    bool timed_out = false;
    double seconds = 0;
};

// The program runs in a process group of its own, so that a run that overstays its limit is
// ended together with everything it started.
program_run run_program(const std::vector<std::string> &argv, int limit_ms);

// "diff -u" of the file at expected_path against the text actual; empty when they are equal.
std::string unified_diff(const std::string &expected_path, const std::string &actual);
std::string unified_diff_text(const std::string &expected, const std::string &actual);

std::string read_file(const std::string &path);

} // namespace e2e

#endif

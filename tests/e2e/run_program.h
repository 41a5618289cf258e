// SPDX-License-Identifier: MIT
// Runs a program to its end or to a time limit, with its standard output and error captured.
#ifndef E2E_RUN_PROGRAM_H
#define E2E_RUN_PROGRAM_H

#include <filesystem>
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
// Replaces the file at path with bytes.
void write_file(const std::filesystem::path &path, const std::string &bytes);

// A program beside the test (a simulator serving TCP or a pty, or a program to be signalled),
// in a process group of its own that ends with this object.
class background_program {
public:
    background_program() = default;
    background_program(const background_program &) = delete;
    background_program &operator=(const background_program &) = delete;
    ~background_program();

    // Starts argv with stderr into err_path. With first_line, returns the first line it prints
    // on stdout (a simulator's port or pty path; waits up to 10 s), else an empty string.
    std::string start(const std::vector<std::string> &argv, const std::string &err_path,
                      bool first_line = true);
    // Sends sig to the program alone, not its group.
    void signal(int sig);
    // Its exit code (128 + the signal when a signal ended it), or -1 when it has not ended
    // within limit_ms (it is then left running).
    int wait(int limit_ms);

private:
    int pid_ = -1;
    int out_ = -1;
    int status_ = -1;
};

} // namespace e2e

#endif

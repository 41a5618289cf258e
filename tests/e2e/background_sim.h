// SPDX-License-Identifier: MIT
// A simulator that serves TCP or a pty beside the test, ended with its process group.
#ifndef E2E_BACKGROUND_SIM_H
#define E2E_BACKGROUND_SIM_H

#include <string>
#include <sys/types.h>
#include <vector>

namespace e2e {

class background_sim {
  public:
    background_sim() = default;
    background_sim(const background_sim &) = delete;
    background_sim &operator=(const background_sim &) = delete;
    ~background_sim();

    // Starts it with its stderr in err_path and returns the first line it prints: the port or
    // the pty's path; empty when it did not start.
    std::string start(const std::vector<std::string> &argv, const std::string &err_path);

  private:
    pid_t pid_ = -1;
    int out_ = -1;
};

} // namespace e2e

#endif

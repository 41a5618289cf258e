// SPDX-License-Identifier: MIT
#include "background_sim.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

// Starts a simulator as a child process with its stdout on a pipe and hands its first line to the
// caller; the destructor kills the child's process group, reaps the child and then closes the
// pipe.
std::string background_sim::start(const std::vector<std::string> &argv,
                                  const std::string &err_path) {
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return "";
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_ = fork();
    if (pid_ == 0) {
        setpgid(0, 0);
        // dup2 copies do not inherit close-on-exec, so stdout survives execv while the original
        // pipe ends close.
        dup2(out[1], 1);
        if (err >= 0)
            dup2(err, 2);
        execv(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    if (err >= 0)
        close(err);
    if (pid_ < 0) {
        close(out[0]);
        return "";
    }
    // Set in parent and child alike, so the group exists whichever runs first.
    setpgid(pid_, pid_);
    out_ = out[0];
    std::string line;
    pollfd p = {out_, POLLIN, 0};
    char ch;
    // Waits up to 10 s for each byte; on a time-out or end of file, what has arrived is returned.
    while (poll(&p, 1, 10000) > 0 && read(out_, &ch, 1) == 1 && ch != '\n')
        line += ch;
    return line;
}

background_sim::~background_sim() {
    if (pid_ > 0) {
        kill(-pid_, SIGKILL);
        int status;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (out_ >= 0)
        close(out_); // kept open until now, so that the simulator never writes to a closed pipe
}

} // namespace e2e

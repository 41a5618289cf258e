// SPDX-License-Identifier: MIT
// The simulator as a child process serving a pty: started with the given options, its printed
// slave path read back, stopped with SIGTERM when the object goes.
#ifndef BENCH_SIM_CHILD_H
#define BENCH_SIM_CHILD_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

class sim_child {
public:
    // stderr_path: where the simulator's log goes ("/dev/null" when not wanted).
    sim_child(std::vector<std::string> args, const std::string &stderr_path) {
        // The lifetime only backs up the parent-death signal below.
        args.insert(args.begin(), {VEXMO_SIM_PATH, "--pty", "--lifetime", "900"});
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        const int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pid_ = fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls here: the parent may run threads. The simulator ends
            // with the benchmark, also when that is killed.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            dup2(out[1], STDOUT_FILENO);
            if (err >= 0)
                dup2(err, STDERR_FILENO);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        if (err >= 0)
            close(err);
        if (pid_ > 0)
            path_ = read_line(out[0]);
        close(out[0]);
    }
    ~sim_child() {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    sim_child(const sim_child &) = delete;
    sim_child &operator=(const sim_child &) = delete;

    // Empty when the simulator did not start or printed no path within five seconds.
    const std::string &slave_path() const { return path_; }
    std::string conn_string() const { return "TTY:" + path_ + ":115200,8,1,0,0"; }

private:
    static std::string read_line(int fd) {
        using clock = std::chrono::steady_clock;
        const auto deadline = clock::now() + std::chrono::seconds(5);
        std::string line;
        while (clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char c;
            if (read(fd, &c, 1) != 1)
                break;
            if (c == '\n')
                return line;
            line += c;
        }
        return {};
    }

    pid_t pid_ = -1;
    std::string path_;
};

#endif

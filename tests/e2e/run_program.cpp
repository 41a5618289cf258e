// SPDX-License-Identifier: MIT
#include "run_program.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

namespace {

using clock_type = std::chrono::steady_clock;

// Once the program has ended, its pipes may still be held by a descendant; this long at most.
constexpr int drain_grace_ms = 5000;

int exit_code_of(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

int ms_until(clock_type::time_point t) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - clock_type::now());
    return left.count() < 0 ? 0 : int(left.count());
}

} // namespace

program_run run_program(const std::vector<std::string> &argv, int limit_ms) {
    program_run run;
    // Everything the child needs is built before fork: the caller may run threads.
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0)
        return run;
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return run;
    }
    const auto start = clock_type::now();
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (pid < 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        return run;
    }
    setpgid(pid, pid); // also here, so that a kill can never miss the group

    const auto deadline = start + std::chrono::milliseconds(limit_ms);
    auto drain_deadline = clock_type::time_point::max();
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string *sinks[2] = {&run.out, &run.err};
    // The ended program stays unreaped (a zombie) until the end, so its process group id cannot
    // pass to another process before the group is cleared.
    bool exited = false;
    for (;;) {
        siginfo_t info{};
        if (!exited && waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid) {
            exited = true;
            drain_deadline = clock_type::now() + std::chrono::milliseconds(drain_grace_ms);
        }
        if (fds[0].fd < 0 && fds[1].fd < 0 && exited)
            break;
        if (!exited && clock_type::now() >= deadline) {
            run.timed_out = true;
            break;
        }
        if (exited && clock_type::now() >= drain_deadline)
            break;
        // Short waits: the end of the program is noticed by waitpid, not by the pipes.
        int wait_ms = std::min(50, ms_until(exited ? drain_deadline : deadline));
        int r = poll(fds, 2, wait_ms);
        if (r < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[8192];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
    }
    for (auto &f : fds)
        if (f.fd >= 0)
            close(f.fd);
    kill(-pid, SIGKILL); // a program past its limit, or whatever it left behind in its group
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exit_code = exit_code_of(status);
    run.seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    return run;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string background_program::start(const std::vector<std::string> &argv,
                                      const std::string &err_path, bool first_line) {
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
    setpgid(pid_, pid_);
    out_ = out[0];
    std::string line;
    if (!first_line)
        return line;
    pollfd p = {out_, POLLIN, 0};
    char ch;
    while (poll(&p, 1, 10000) > 0 && read(out_, &ch, 1) == 1 && ch != '\n')
        line += ch;
    return line;
}

void background_program::signal(int sig) {
    if (pid_ > 0 && status_ < 0)
        kill(pid_, sig);
}

int background_program::wait(int limit_ms) {
    const auto deadline = clock_type::now() + std::chrono::milliseconds(limit_ms);
    while (pid_ > 0 && status_ < 0) {
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            status_ = exit_code_of(status);
            break;
        }
        if (r < 0 && errno != EINTR)
            break;
        if (clock_type::now() >= deadline)
            return -1;
        usleep(20000);
    }
    return status_;
}

background_program::~background_program() {
    // Once reaped, its group id may belong to another process.
    if (pid_ > 0 && status_ < 0) {
        kill(-pid_, SIGKILL);
        int status;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (out_ >= 0)
        close(out_); // kept open until now, so that the program never writes to a closed pipe
}

namespace {

// A temporary file holding text; removed with this object.
struct temp_file {
    std::string path;
    explicit temp_file(const std::string &text) {
        char name[] = "/tmp/e2e-text-XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0)
            return;
        path = name;
        for (size_t done = 0; done < text.size();) {
            ssize_t n = write(fd, text.data() + done, text.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        close(fd);
    }
    ~temp_file() {
        if (!path.empty())
            unlink(path.c_str());
    }
};

std::string diff_files(const std::string &a, const std::string &a_label, const std::string &b) {
    // A full path: the child of a threaded caller should not search PATH between fork and exec.
    const char *diff = access("/usr/bin/diff", X_OK) == 0 ? "/usr/bin/diff" : "diff";
    program_run d =
        run_program({diff, "-u", "--label", a_label, "--label", "actual output", a, b}, 30000);
    return d.out.empty() ? "(outputs differ; diff printed nothing: " + d.err + ")" : d.out;
}

} // namespace

std::string unified_diff(const std::string &expected_path, const std::string &actual) {
    if (read_file(expected_path) == actual)
        return {};
    temp_file got(actual);
    return diff_files(expected_path, expected_path, got.path);
}

std::string unified_diff_text(const std::string &expected, const std::string &actual) {
    if (expected == actual)
        return {};
    temp_file want(expected), got(actual);
    return diff_files(want.path, "expected output", got.path);
}

} // namespace e2e

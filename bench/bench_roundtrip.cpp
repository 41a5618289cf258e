// Command round trip through the library and the transport over a pty to the simulator, beside a
// raw round trip of the same byte counts over a pty pair to a child that answers with fixed bytes
// and does no protocol work. The difference is what the library, the transport and the
// simulator's own work add.
//
//   small: get firmware version, request 13 bytes, answer 21 bytes
//   large: file read of 3996 bytes, request 53 bytes, answer 4013 bytes
//
// Lib/* and Raw/* time one side alone; Paired/* alternates one raw and one library round trip
// per iteration, so both meet the same machine state, and reports their ratio.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim_child.h"
#include "vexmoint.h"

namespace {

using clock_type = std::chrono::steady_clock;

struct exchange {
    size_t request;
    size_t answer;
};
constexpr exchange small_cmd{13, 13 + 8};
constexpr exchange large_cmd{13 + 40, 13 + 4 + 3996};

// One connection to the simulator for the whole run.
class lib_session {
public:
    lib_session() : sim_({"--seed", "1", "--entries", "8"}, "/dev/null") {
        if (sim_.slave_path().empty()) {
            error_ = "simulator did not start";
            return;
        }
        if (vexmo_library_init() != 0) {
            error_ = "vexmo_library_init failed";
            return;
        }
        initialised_ = true;
        if (vexmo_connect(sim_.conn_string().c_str(), &handle_, 5000) != 0) {
            error_ = "vexmo_connect failed";
            return;
        }
        int32_t size = 0;
        if (vexmo_file_info(handle_, file, &size, 1) != 0 || size < 3996)
            error_ = "no record file of 3996 bytes or more";
    }
    ~lib_session() {
        if (handle_ >= 0) vexmo_disconnect(handle_);
        if (initialised_) vexmo_library_shut();
    }

    const std::string &error() const { return error_; }

    bool small() {
        char text[16];
        return vexmo_get_fw_version(handle_, text) == 0;
    }
    bool large() {
        int32_t count = 0;
        return vexmo_read_file(handle_, file, data_, 0, 3996, &count, 1) == 0 && count == 3996;
    }

    static lib_session &get() {
        static lib_session s;
        return s;
    }

private:
    static constexpr const char *file = "meas/meas0000.dat";
    sim_child sim_;
    bool initialised_ = false;
    int32_t handle_ = -1;
    std::string error_;
    uint8_t data_[4000];
};

// A pty pair: this process writes requests on the slave, a forked child reads them on the master
// and writes a fixed answer of the given size back.
class raw_pair {
public:
    explicit raw_pair(exchange x) : x_(x), out_(x.request, 0x5a), in_(x.answer) {
        int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) return;
        slave_ = open(ptsname(m), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        if (slave_ < 0 || tcgetattr(slave_, &t) != 0) {
            close(m);
            return;
        }
        cfmakeraw(&t);
        tcsetattr(slave_, TCSANOW, &t);
        std::vector<uint8_t> req(x.request), ans(x.answer, 0xa5);
        pid_ = fork();
        if (pid_ == 0) {
            close(slave_);
            echo(m, req.data(), x.request, ans.data(), x.answer); // never returns
        }
        close(m);
    }
    ~raw_pair() {
        if (slave_ >= 0) close(slave_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    raw_pair(const raw_pair &) = delete;
    raw_pair &operator=(const raw_pair &) = delete;

    bool ok() const { return pid_ > 0; }

    bool round_trip() {
        if (!write_all(slave_, out_.data(), out_.size())) return false;
        return read_all(slave_, in_.data(), in_.size());
    }

private:
    // Only read, write and _exit: the child of a process that may run threads.
    [[noreturn]] static void echo(int fd, uint8_t *req, size_t req_n, const uint8_t *ans,
                                  size_t ans_n) {
        alarm(900); // bounded even if the parent dies without a word
        while (read_all(fd, req, req_n) && write_all(fd, ans, ans_n)) {
        }
        _exit(0);
    }
    static bool read_all(int fd, uint8_t *p, size_t n) {
        while (n > 0) {
            ssize_t r = read(fd, p, n);
            if (r <= 0) return false;
            p += r;
            n -= size_t(r);
        }
        return true;
    }
    static bool write_all(int fd, const uint8_t *p, size_t n) {
        while (n > 0) {
            ssize_t r = write(fd, p, n);
            if (r <= 0) return false;
            p += r;
            n -= size_t(r);
        }
        return true;
    }

    exchange x_;
    std::vector<uint8_t> out_, in_;
    int slave_ = -1;
    pid_t pid_ = -1;
};

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

void lib_round_trip(benchmark::State &state, bool large) {
    lib_session &s = lib_session::get();
    if (!s.error().empty()) {
        state.SkipWithError(s.error().c_str());
        return;
    }
    for (auto _ : state) {
        if (!(large ? s.large() : s.small())) {
            state.SkipWithError("command failed");
            return;
        }
    }
}

void raw_round_trip(benchmark::State &state, exchange x) {
    raw_pair p(x);
    if (!p.ok()) {
        state.SkipWithError("no pty pair");
        return;
    }
    for (auto _ : state) {
        if (!p.round_trip()) {
            state.SkipWithError("raw round trip failed");
            return;
        }
    }
}

// Reported time is the library round trip; raw_us and lib_us are the two means, lib_over_raw
// their ratio.
void paired_round_trip(benchmark::State &state, bool large) {
    lib_session &s = lib_session::get();
    if (!s.error().empty()) {
        state.SkipWithError(s.error().c_str());
        return;
    }
    raw_pair p(large ? large_cmd : small_cmd);
    if (!p.ok()) {
        state.SkipWithError("no pty pair");
        return;
    }
    double raw_s = 0, lib_s = 0;
    for (auto _ : state) {
        auto t0 = clock_type::now();
        const bool raw_ok = p.round_trip();
        raw_s += seconds_since(t0);
        t0 = clock_type::now();
        const bool lib_ok = large ? s.large() : s.small();
        const double lib = seconds_since(t0);
        lib_s += lib;
        state.SetIterationTime(lib);
        if (!raw_ok || !lib_ok) {
            state.SkipWithError("round trip failed");
            return;
        }
    }
    const double n = double(state.iterations());
    state.counters["raw_us"] = raw_s / n * 1e6;
    state.counters["lib_us"] = lib_s / n * 1e6;
    state.counters["lib_over_raw"] = raw_s > 0 ? lib_s / raw_s : 0;
}

void BM_Raw_small(benchmark::State &st) { raw_round_trip(st, small_cmd); }
void BM_Raw_large(benchmark::State &st) { raw_round_trip(st, large_cmd); }
void BM_Lib_small(benchmark::State &st) { lib_round_trip(st, false); }
void BM_Lib_large(benchmark::State &st) { lib_round_trip(st, true); }
void BM_Paired_small(benchmark::State &st) { paired_round_trip(st, false); }
void BM_Paired_large(benchmark::State &st) { paired_round_trip(st, true); }

// Bounded: a round trip takes well under a millisecond, so each run stays within seconds.
BENCHMARK(BM_Raw_small)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Lib_small)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Raw_large)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Lib_large)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Paired_small)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_Paired_large)->UseManualTime()->MinTime(2.0);

} // namespace

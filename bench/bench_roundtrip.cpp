// SPDX-License-Identifier: MIT
// Command round trip through the library and the transport over a pty to the simulator, beside a
// raw round trip of the same byte counts over a pty pair to a child that answers with fixed bytes
// and does no protocol work.
//
//   small: get firmware version, request 13 bytes, answer 21 bytes
//   large: file read of 3996 bytes, request 53 bytes, answer 4013 bytes
//
// Raw/* and Lib/* time one side alone. Interleaved/* alternates blocks of round trips of four
// clients so that all meet the same machine state, and reports the median block mean of each:
//   raw_us      the raw ping-pong
//   handoff_us  the raw ping-pong read by a second thread that hands the answer over, as the
//               transport's I/O thread does (same futex wake-up): the cost of that design alone
//   sim_us      the same requests as real frames, written and read by a plain blocking client
//               straight to a second simulator: the simulator's own share
//   lib_us      the library call (engine, transport, I/O thread hand-off) against the simulator
// and lib_over_raw = lib_us / raw_us (target: at most 1.3), lib_over_sim = lib_us / sim_us.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "mxx_frame.h"
#include "sim_child.h"
#include "vexmoint.h"
#include "wake_flag.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr const char *record_file = "meas/meas0000.dat";
constexpr int32_t large_read = 3996;
const std::vector<std::string> sim_args = {"--seed", "1", "--entries", "8"};

struct exchange {
    size_t request;
    size_t answer;
};
constexpr exchange small_cmd{13, 13 + 8};
constexpr exchange large_cmd{13 + 40, 13 + 4 + large_read};

bool read_all(int fd, uint8_t *p, size_t n) {
    while (n > 0) {
        ssize_t r = read(fd, p, n);
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

bool write_all(int fd, const uint8_t *p, size_t n) {
    while (n > 0) {
        ssize_t r = write(fd, p, n);
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// One library connection to the simulator for the whole run.
class lib_client {
public:
    lib_client() : sim_(sim_args, "/dev/null") {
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
        if (vexmo_file_info(handle_, record_file, &size, 1) != 0 || size < large_read)
            error_ = "no record file long enough for the large read";
    }
    ~lib_client() {
        if (handle_ >= 0)
            vexmo_disconnect(handle_);
        if (initialised_)
            vexmo_library_shut();
    }

    const std::string &error() const { return error_; }

    bool round_trip(bool large) {
        if (!large) {
            char text[16];
            return vexmo_get_fw_version(handle_, text) == 0;
        }
        int32_t count = 0;
        return vexmo_read_file(handle_, record_file, data_, 0, large_read, &count, 1) == 0 &&
               count == large_read;
    }

    static lib_client &get() {
        static lib_client c;
        return c;
    }

private:
    sim_child sim_;
    bool initialised_ = false;
    int32_t handle_ = -1;
    std::string error_;
    uint8_t data_[4000];
};

// Real request frames to a simulator of its own, on a blocking pty with no thread in between.
class sim_client {
public:
    sim_client() : sim_(sim_args, "/dev/null") {
        if (sim_.slave_path().empty())
            return;
        fd_ = open(sim_.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        small_len_ = mxx::build_frame(small_, 8001, nullptr, 0, 1000, 0);
        uint8_t req[40] = {};
        std::memcpy(req, record_file, std::strlen(record_file));
        mxx::put_u32(req + 36, large_read);
        large_len_ = mxx::build_frame(large_, 8211, req, sizeof req, 800, 0);
    }
    ~sim_client() {
        if (fd_ >= 0)
            close(fd_);
    }

    bool ok() const { return fd_ >= 0; }

    bool round_trip(bool large) {
        const exchange x = large ? large_cmd : small_cmd;
        if (!write_all(fd_, large ? large_ : small_, size_t(large ? large_len_ : small_len_)))
            return false;
        if (!read_all(fd_, answer_, mxx::header_size))
            return false;
        const size_t rest = mxx::get_u16(answer_ + 6);
        return mxx::header_size + rest == x.answer && read_all(fd_, answer_ + 12, rest);
    }

    static sim_client &get() {
        static sim_client c;
        return c;
    }

private:
    sim_child sim_;
    int fd_ = -1;
    uint8_t small_[13], large_[53], answer_[4096];
    int small_len_ = 0, large_len_ = 0;
};

// A pty pair: this process writes requests on the slave, a forked child reads them on the master
// and writes a fixed answer of the given size back.
class raw_pair {
public:
    explicit raw_pair(exchange x) : out_(x.request, 0x5a), in_(x.answer) {
        int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0)
            return;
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
        if (slave_ >= 0)
            close(slave_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    raw_pair(const raw_pair &) = delete;
    raw_pair &operator=(const raw_pair &) = delete;

    bool ok() const { return pid_ > 0; }
    int fd() const { return slave_; }
    const std::vector<uint8_t> &request() const { return out_; }

    bool round_trip() {
        return write_all(slave_, out_.data(), out_.size()) &&
               read_all(slave_, in_.data(), in_.size());
    }

private:
    // Only read, write and _exit: the child of a process that may run threads.
    [[noreturn]] static void echo(int fd, uint8_t *req, size_t req_n, const uint8_t *ans,
                                  size_t ans_n) {
        prctl(PR_SET_PDEATHSIG, SIGTERM); // ends with the benchmark, also when that is killed
        while (read_all(fd, req, req_n) && write_all(fd, ans, ans_n)) {
        }
        _exit(0);
    }

    std::vector<uint8_t> out_, in_;
    int slave_ = -1;
    pid_t pid_ = -1;
};

// The raw ping-pong with the transport's pattern and nothing else: a reader thread polls and
// reads the pty and hands the answer to the waiting caller, which sleeps on the transport's own
// wake_flag as its answer wait does. The least that a design with one I/O thread per connection
// can cost.
class handoff_pair {
public:
    explicit handoff_pair(exchange x) : raw_(x), answer_(x.answer) {
        if (!raw_.ok())
            return;
        fcntl(raw_.fd(), F_SETFL, fcntl(raw_.fd(), F_GETFL) | O_NONBLOCK);
        reader_ = std::thread([this] { read_loop(); });
    }
    ~handoff_pair() {
        stop_ = true;
        if (reader_.joinable())
            reader_.join();
    }

    bool ok() const { return reader_.joinable(); }

    bool round_trip() {
        got_ = 0;
        whole_.set(false);
        const std::vector<uint8_t> &req = raw_.request();
        if (!write_all(raw_.fd(), req.data(), req.size()))
            return false;
        return whole_.wait_until(clock_type::now() + std::chrono::seconds(1));
    }

private:
    void read_loop() {
        uint8_t buf[4096];
        while (!stop_) {
            pollfd p{raw_.fd(), POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = read(raw_.fd(), buf, sizeof buf);
            if (n <= 0)
                continue;
            if (got_.fetch_add(size_t(n)) + size_t(n) >= answer_ && whole_.set(true))
                whole_.wake();
        }
    }

    raw_pair raw_;
    const size_t answer_;
    std::atomic<size_t> got_{0};
    tarvel::wake_flag whole_;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

void raw_round_trip(benchmark::State &state, bool large) {
    raw_pair p(large ? large_cmd : small_cmd);
    if (!p.ok()) {
        state.SkipWithError("no pty pair");
        return;
    }
    for (auto _ : state)
        if (!p.round_trip()) {
            state.SkipWithError("raw round trip failed");
            return;
        }
}

void lib_round_trip(benchmark::State &state, bool large) {
    lib_client &c = lib_client::get();
    if (!c.error().empty()) {
        state.SkipWithError(c.error().c_str());
        return;
    }
    for (auto _ : state)
        if (!c.round_trip(large)) {
            state.SkipWithError("command failed");
            return;
        }
}

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Mean microseconds per round trip of `n` calls of fn, or a negative value when one failed.
template <typename Fn> double block_us(int n, Fn fn) {
    const auto t0 = clock_type::now();
    for (int i = 0; i < n; ++i)
        if (!fn())
            return -1;
    return std::chrono::duration<double, std::micro>(clock_type::now() - t0).count() / n;
}

// One iteration is one block of each client; the reported time is the library's round trip.
void interleaved_round_trip(benchmark::State &state, bool large) {
    constexpr int block = 32;
    lib_client &lib = lib_client::get();
    sim_client &sim = sim_client::get();
    raw_pair raw(large ? large_cmd : small_cmd);
    handoff_pair handoff(large ? large_cmd : small_cmd);
    if (!lib.error().empty() || !sim.ok() || !raw.ok() || !handoff.ok()) {
        state.SkipWithError("a client did not start");
        return;
    }
    std::vector<double> raw_us, handoff_us, sim_us, lib_us;
    for (auto _ : state) {
        const double r = block_us(block, [&] { return raw.round_trip(); });
        const double h = block_us(block, [&] { return handoff.round_trip(); });
        const double s = block_us(block, [&] { return sim.round_trip(large); });
        const double l = block_us(block, [&] { return lib.round_trip(large); });
        if (r < 0 || h < 0 || s < 0 || l < 0) {
            state.SkipWithError("round trip failed");
            return;
        }
        state.SetIterationTime(l / 1e6);
        raw_us.push_back(r);
        handoff_us.push_back(h);
        sim_us.push_back(s);
        lib_us.push_back(l);
    }
    const double r = median(raw_us), s = median(sim_us), l = median(lib_us);
    state.counters["raw_us"] = r;
    state.counters["handoff_us"] = median(handoff_us);
    state.counters["sim_us"] = s;
    state.counters["lib_us"] = l;
    state.counters["lib_over_raw"] = r > 0 ? l / r : 0;
    state.counters["lib_over_sim"] = s > 0 ? l / s : 0;
}

void BM_Raw_small(benchmark::State &st) { raw_round_trip(st, false); }
void BM_Raw_large(benchmark::State &st) { raw_round_trip(st, true); }
void BM_Lib_small(benchmark::State &st) { lib_round_trip(st, false); }
void BM_Lib_large(benchmark::State &st) { lib_round_trip(st, true); }
void BM_Interleaved_small(benchmark::State &st) { interleaved_round_trip(st, false); }
void BM_Interleaved_large(benchmark::State &st) { interleaved_round_trip(st, true); }

// A round trip takes well under a millisecond, so each run stays within seconds.
BENCHMARK(BM_Raw_small)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Lib_small)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Raw_large)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Lib_large)->UseRealTime()->MinTime(1.0);
// 400 blocks of 4 x 32 round trips: some seconds.
BENCHMARK(BM_Interleaved_small)->UseManualTime()->Iterations(400);
BENCHMARK(BM_Interleaved_large)->UseManualTime()->Iterations(400);

} // namespace

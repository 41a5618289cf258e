// SPDX-License-Identifier: MIT
// Full log download: the download program's own download_all_meas (parameter block, entry table,
// every record file in 450-byte reads, each record printed) through the library and the
// transport over a pty to the simulator, which holds 100 records.
//
// Paced: the simulator sends no faster than a 115200 baud line (11520 bytes/s). The bytes on the
// wire are counted from the simulator's request log, both ways, for the timed download only:
//   link_s       answer bytes at 11520 bytes/s: the least time this set-up allows, since the
//                simulator paces only what it sends and takes requests at pty speed
//   link_both_s  requests + answers at 11520 bytes/s: the least time on a real 115200 line,
//                where each request must cross before its answer can start
//   over_link    measured time / link_s - 1 (target: at most 0.05)
// Unpaced: the same download at pty speed, for the fixed cost of one command (us_per_cmd).
// Paced_read450 splits the cost of one paced read between the simulator and the library.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "mxx_frame.h"
#include "sim_child.h"
#include "tool_unit.h"
#include "vexmoint.h"

namespace {

constexpr double line_bytes_per_s = 115200 / 10.0;

struct wire_count {
    long commands = 0;
    long reads = 0; // file reads: ten for each 4063-byte record
    long request_bytes = 0;
    long answer_bytes = 0;
};

// Sums the frames of the simulator's log lines ("rx CODE param P len N -> tx CODE status S
// len N ...") from byte offset `from` on. A frame is its payload + 13 bytes.
wire_count count_wire(const std::string &log_path, long from) {
    wire_count w;
    std::ifstream in(log_path);
    in.seekg(from);
    std::string line;
    while (std::getline(in, line)) {
        const size_t rx = line.find(": rx ");
        if (rx == std::string::npos)
            continue;
        unsigned code = 0, param = 0;
        long len = 0;
        if (std::sscanf(line.c_str() + rx, ": rx %u param %u len %ld", &code, &param, &len) != 3)
            continue;
        ++w.commands;
        w.request_bytes += len + 13;
        for (size_t tx = line.find(" tx ", rx); tx != std::string::npos;
             tx = line.find(" tx ", tx + 1)) {
            unsigned acode = 0, status = 0;
            long alen = 0;
            if (std::sscanf(line.c_str() + tx, " tx %u status %u len %ld", &acode, &status,
                            &alen) == 3)
                w.answer_bytes += alen + 13;
        }
        if (code == 8211)
            ++w.reads;
    }
    return w;
}

long file_size(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

// The program prints every record; the benchmark's own report must stay readable.
class quiet_stdout {
public:
    quiet_stdout() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~quiet_stdout() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

void download(benchmark::State &state, bool paced) {
    char log_path[] = "/tmp/bench_download_simlog.XXXXXX";
    const int log_fd = mkstemp(log_path);
    if (log_fd < 0) {
        state.SkipWithError("no temporary file for the simulator log");
        return;
    }
    close(log_fd);
    std::vector<std::string> args = {
        "--seed",         "1",      "--entries",           "103",
        "--freeze-clock", "--time", "2020-01-01 00:00:00", "--verbose"};
    if (paced)
        args.insert(args.end(), {"--baud", "115200"});
    int32_t handle = -1;
    {
        sim_child sim(args, log_path);
        if (sim.slave_path().empty() || vexmo_library_init() != 0) {
            state.SkipWithError("simulator or library did not start");
        } else if (vexmo_connect(sim.conn_string().c_str(), &handle, 5000) != 0) {
            state.SkipWithError("vexmo_connect failed");
        } else {
            wire_count total;
            double seconds = 0;
            for (auto _ : state) {
                const long from = file_size(log_path);
                int rc;
                const auto t0 = std::chrono::steady_clock::now();
                {
                    quiet_stdout q;
                    rc = tool_unit::download_all_meas(handle);
                }
                const double s =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                state.SetIterationTime(s);
                const wire_count w = count_wire(log_path, from);
                if (rc != 0 || w.reads != 100 * 10) {
                    state.SkipWithError("download failed or did not read 100 records");
                    break;
                }
                seconds += s;
                total.commands += w.commands;
                total.reads += w.reads;
                total.request_bytes += w.request_bytes;
                total.answer_bytes += w.answer_bytes;
            }
            const double n = double(state.iterations());
            const double link_s = double(total.answer_bytes) / line_bytes_per_s / n;
            const double both_s =
                double(total.answer_bytes + total.request_bytes) / line_bytes_per_s / n;
            const double mean_s = seconds / n;
            state.counters["commands"] = double(total.commands) / n;
            state.counters["records"] = double(total.reads) / 10 / n;
            state.counters["req_bytes"] = double(total.request_bytes) / n;
            state.counters["ans_bytes"] = double(total.answer_bytes) / n;
            state.counters["us_per_cmd"] = mean_s / (double(total.commands) / n) * 1e6;
            if (paced) {
                state.counters["link_s"] = link_s;
                state.counters["link_both_s"] = both_s;
                state.counters["over_link"] = mean_s / link_s - 1;
            }
            vexmo_disconnect(handle);
        }
        vexmo_library_shut();
    }
    unlink(log_path);
}

bool read_all(int fd, uint8_t *p, size_t n) {
    while (n > 0) {
        const ssize_t r = read(fd, p, n);
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// One 450-byte file read at 115200 baud, as the download program makes them, alternately through
// the library and as a plain frame written and read by a blocking client on a simulator of its
// own. Each *_late_ms is the mean time beyond the answer's 467 bytes at 11520 bytes/s:
// direct_late_ms is the simulator's own share (its pacing runs on a millisecond poll), and
// lib_late_ms - direct_late_ms what the library and the transport add.
void BM_Paced_read450(benchmark::State &state) {
    const std::vector<std::string> args = {"--seed", "1", "--entries", "8", "--baud", "115200"};
    constexpr const char *name = "meas/meas0000.dat";
    constexpr int32_t chunk = 450;
    sim_child lib_sim(args, "/dev/null"), direct_sim(args, "/dev/null");
    int32_t handle = -1;
    const int fd = direct_sim.slave_path().empty()
                       ? -1
                       : open(direct_sim.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || lib_sim.slave_path().empty() || vexmo_library_init() != 0 ||
        vexmo_connect(lib_sim.conn_string().c_str(), &handle, 5000) != 0) {
        state.SkipWithError("simulator, library or connection did not start");
    } else {
        uint8_t req[40] = {}, frame[64], answer[4096], data[chunk];
        std::memcpy(req, name, std::strlen(name));
        mxx::put_u32(req + 36, chunk);
        const int frame_len = mxx::build_frame(frame, 8211, req, sizeof req, 800, 0);
        using ms = std::chrono::duration<double, std::milli>;
        double direct_ms = 0, lib_ms = 0;
        for (auto _ : state) {
            auto t0 = std::chrono::steady_clock::now();
            const bool direct_ok =
                write(fd, frame, size_t(frame_len)) == frame_len &&
                read_all(fd, answer, mxx::header_size) &&
                read_all(fd, answer + mxx::header_size, mxx::get_u16(answer + 6));
            direct_ms += ms(std::chrono::steady_clock::now() - t0).count();
            int32_t count = 0;
            t0 = std::chrono::steady_clock::now();
            const bool lib_ok =
                vexmo_read_file(handle, name, data, 0, chunk, &count, 1) == 0 && count == chunk;
            const double lib = ms(std::chrono::steady_clock::now() - t0).count();
            lib_ms += lib;
            state.SetIterationTime(lib / 1e3);
            if (!direct_ok || !lib_ok) {
                state.SkipWithError("read failed");
                break;
            }
        }
        const double n = double(state.iterations());
        const double line_ms = (mxx::frame_overhead + 4 + chunk) / line_bytes_per_s * 1e3;
        state.counters["line_ms"] = line_ms;
        state.counters["direct_late_ms"] = direct_ms / n - line_ms;
        state.counters["lib_late_ms"] = lib_ms / n - line_ms;
    }
    if (handle >= 0)
        vexmo_disconnect(handle);
    if (fd >= 0)
        close(fd);
    vexmo_library_shut();
}

void BM_Download_paced_115200(benchmark::State &st) { download(st, true); }
void BM_Download_unpaced(benchmark::State &st) { download(st, false); }

// One paced download takes about 37 s: three of them bound the run to about two minutes.
BENCHMARK(BM_Paced_read450)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_Download_unpaced)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Download_paced_115200)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(3);

} // namespace

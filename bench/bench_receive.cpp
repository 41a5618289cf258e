// SPDX-License-Identifier: MIT
// Receive engine throughput: frames fed through MXX_event_proc in 4096-byte data events, as the
// transport delivers them, on an identified connection of the stub transport (no I/O).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "mxx_comm.h"
#include "mxx_frame.h"
#include "stub_tarvel.h"

namespace {

constexpr size_t chunk = 4096;
constexpr size_t stream_target = 1 << 20; // about 1 MiB of frames per pass

// A stream of back-to-back frames with the given payload size and, between frames, `gap`
// bytes of noise for the marker hunt.
std::vector<uint8_t> make_stream(uint16_t payload_size, size_t gap, size_t *frames) {
    std::vector<uint8_t> payload(payload_size);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = uint8_t(i * 131 + 7);
    std::vector<uint8_t> one(payload_size + mxx::frame_overhead);
    mxx::build_frame(one.data(), 0x4242, payload.data(), payload_size, 0, 0);
    std::vector<uint8_t> stream;
    *frames = 0;
    while (stream.size() < stream_target) {
        stream.insert(stream.end(), gap, uint8_t(0x00));
        stream.insert(stream.end(), one.begin(), one.end());
        ++*frames;
    }
    return stream;
}

MXX_conn_ctx *open_identified() {
    stub::reset(false);
    int32_t handle = 0;
    if (MXX_connect("TCP:bench:1,100", &handle, nullptr, nullptr, nullptr, nullptr, nullptr,
                    nullptr) != 0)
        std::abort();
    auto *ctx = static_cast<MXX_conn_ctx *>(stub::user_data());
    ctx->identified = 1;
    return ctx;
}

void feed_stream(benchmark::State &state, uint16_t payload_size, size_t gap) {
    size_t frames = 0;
    const std::vector<uint8_t> stream = make_stream(payload_size, gap, &frames);
    MXX_conn_ctx *ctx = open_identified();
    const int32_t handle = stub::handle();
    for (auto _ : state) {
        for (size_t at = 0; at < stream.size(); at += chunk) {
            const size_t n = stream.size() - at < chunk ? stream.size() - at : chunk;
            MXX_event_proc(handle, COMM_EV_DATA, stream.data() + at, int32_t(n), ctx);
        }
    }
    const stub::Stats &s = stub::stats();
    if (s.fills != uint64_t(state.iterations()) * frames)
        state.SkipWithError("frames lost");
    state.SetBytesProcessed(int64_t(state.iterations() * stream.size()));
    state.counters["frames"] = benchmark::Counter(double(s.fills), benchmark::Counter::kIsRate);
    MXX_event_proc(handle, COMM_EV_RELEASED, nullptr, 0, ctx);
    stub::close();
}

// 4 KiB payload: 4109-byte frames.
void BM_ReceiveLargeFrames(benchmark::State &state) { feed_stream(state, 4096, 0); }
// Empty payload: 13-byte frames.
void BM_ReceiveSmallFrames(benchmark::State &state) { feed_stream(state, 0, 0); }
// 4 KiB frames, each behind 1 KiB of bytes that are no marker.
void BM_ReceiveLargeFramesWithNoise(benchmark::State &state) { feed_stream(state, 4096, 1024); }

} // namespace

BENCHMARK(BM_ReceiveLargeFrames);
BENCHMARK(BM_ReceiveSmallFrames);
BENCHMARK(BM_ReceiveLargeFramesWithNoise);

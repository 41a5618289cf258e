// SPDX-License-Identifier: MIT
// A minimal in-process transport for the fuzz targets and the benchmarks: one connection, no
// threads, no I/O. It keeps the answer-buffer contract of the real transport (a frame is copied
// only into a registered buffer it fits) and, when checking, verifies that every frame handed
// to it is well formed and lies inside the connection's assembly buffer.
#ifndef STUB_TARVEL_H
#define STUB_TARVEL_H

#include <cstdint>

#include "tarvel.h"

namespace stub {

struct Stats {
    uint64_t fills = 0;      // comm_fill_rsp_buff calls
    uint64_t fill_bytes = 0; // bytes of the frames handed over
    uint64_t fill_hash = 0;  // running hash over (code, length, bytes) of each hand-over
    uint64_t writes = 0;     // comm_write calls
    uint64_t signals = 0;    // comm_signal_connected calls
};

// Called inside a successful comm_write with the bytes written.
using write_fn = void (*)(int32_t handle, const uint8_t *bytes, int32_t length);

// Forgets the connection, the registration and the counters. check: verify each frame and
// keep fill_hash (off in the benchmarks, where only the engine's cost should count).
void reset(bool check);
Stats &stats();

// comm_connect and comm_connect_within return this (0 by default) and the connection opens only when it is 0.
void set_connect_result(int32_t result);
void on_write(write_fn fn);
// Called inside each comm_fill_rsp_buff with the frame handed over.
using fill_fn = void (*)(uint32_t code, const uint8_t *frame, int32_t length);
void on_fill(fill_fn fn);

// The open connection's event procedure and user data, as given to comm_connect.
comm_event_fn proc();
void *user_data();
int32_t handle();
// Marks the connection closed, as after its release: it leaves the container walk.
void close();

// FNV-1a step, shared with the fuzz targets' reference model.
uint64_t hash_step(uint64_t h, const uint8_t *p, int32_t n);
inline constexpr uint64_t hash_seed = 1469598103934665603ull;

} // namespace stub

#endif

// SPDX-License-Identifier: MIT
// A plain byte-at-a-time model of the receive engine's framing, identification and ticks, kept
// deliberately simple. The frame-assembly fuzz target runs it beside the engine and requires
// the same state and the same frames handed over after every event, so that any shortcut the
// engine takes for speed must keep the exact byte-by-byte behaviour.
#ifndef REFERENCE_RX_H
#define REFERENCE_RX_H

#include <cstdint>

#include "vexmoint.h"

namespace ref {

struct Receiver {
    // Whether the connection has these callbacks, and the identification answer's rule.
    bool has_probe = false;
    bool has_test_probe = false;
    bool (*accepts)(const uint8_t *frame) = nullptr;

    uint8_t buf[MXX_RX_BUF_SIZE];
    int32_t count = 0;
    int32_t len = 0;
    int32_t payload = 0;
    bool identified = false;
    int32_t probe_count = 0;

    uint64_t probes = 0;
    uint64_t signals = 0;
    uint64_t fills = 0;
    uint64_t fill_hash = 0;

    void reset();
    void feed(uint8_t b);
    void link_up();
    int32_t tick();

private:
    void frame_done();
};

} // namespace ref

#endif

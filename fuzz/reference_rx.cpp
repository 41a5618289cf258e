// SPDX-License-Identifier: MIT
#include "reference_rx.h"

#include "mxx_frame.h"
#include "stub_tarvel.h"

namespace ref {

namespace {
// rx_buf holds the header and at most this many bytes behind it.
constexpr int32_t longest_tail = MXX_RX_BUF_SIZE - 12;
} // namespace

void Receiver::reset() {
    // The callbacks and their flags stay as they are, so a model set up once can be reset for
    // another run. The old bytes in buf also stay, and count = 0 makes them unreachable.
    count = len = payload = 0;
    identified = false;
    probe_count = 0;
    probes = signals = fills = 0;
    fill_hash = stub::hash_seed;
}

void Receiver::feed(uint8_t b) {
    if (count < 12) {
        if (count == 0) {
            if (b != mxx::marker[0])
                return;
            buf[count++] = b;
            len = 0;
        } else if (count < 4) {
            if (b != mxx::marker[count]) {
                // The byte that breaks the marker is dropped with the bytes before it. It is not
                // tried again as a first marker byte.
                count = 0;
                return;
            }
            buf[count++] = b;
        } else {
            buf[count++] = b;
        }
        if (count < 12)
            return;
        const int32_t declared = mxx::get_u16(buf + 6);
        // A header that fails its check, or declares more than the buffer holds, is dropped.
        if (mxx::xor_bytes(buf, 12) != 0 || declared > longest_tail) {
            count = 0;
            return;
        }
        len = declared;
        payload = 0;
    } else {
        buf[count++] = b;
        ++payload;
    }
    // A header declaring 0 bytes passes here at once, on its twelfth byte. One declaring 5 waits
    // until payload has counted up to 5.
    if (payload != len)
        return;
    if (mxx::xor_bytes(buf + 12, uint32_t(len)) != 0) {
        count = 0;
        return;
    }
    frame_done();
}

void Receiver::frame_done() {
    if (!identified && has_test_probe && accepts(buf)) {
        identified = true;
        ++signals;
    }
    // Code and length go in ahead of the bytes, in the layout comm_fill_rsp_buff hashes, so equal
    // hand-overs give equal hashes.
    uint8_t head[8];
    mxx::put_u32(head, mxx::get_u16(buf + 4));
    mxx::put_u32(head + 4, uint32_t(count));
    fill_hash = stub::hash_step(fill_hash, head, 8);
    fill_hash = stub::hash_step(fill_hash, buf, count);
    ++fills;
    count = 0;
}

void Receiver::link_up() {
    if (has_probe)
        ++probes;
}

int32_t Receiver::tick() {
    // With <= the limit, MXX_PROBE_LIMIT + 1 unidentified ticks return 0 before the first -1.
    if (!identified && probe_count <= MXX_PROBE_LIMIT) {
        if (has_probe)
            ++probes;
        ++probe_count;
        return 0;
    }
    if (!identified) {
        ++signals;
        return -1;
    }
    // Once identified, a tick discards a half-received frame. Before that, a partial frame
    // survives ticks.
    count = 0;
    return 0;
}

} // namespace ref

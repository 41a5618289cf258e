// SPDX-License-Identifier: MIT
// The receive side of the frame engine: the transport's event procedure, the frame assembly in
// its four phases, identification, handler dispatch and the hand-over to a waiting command.
#include <cstddef>
#include <cstring>

#include "conn_block.h"
#include "hook_table.h"
#include "mxx_comm.h"
#include "mxx_frame.h"
#include "tarvel.h"

namespace {

// Longest payload plus check byte that rx_buf can hold behind a header.
constexpr int32_t rx_max_len = MXX_RX_BUF_SIZE - mxx::header_size;
constexpr int32_t marker_size = int32_t(sizeof mxx::marker);

// Where the assembly stands, told by rx_count alone (the context's layout is fixed): hunting
// for the first marker byte, matching the rest of the marker, taking the header, taking the
// payload and its check byte once a header has been accepted (rx_len set).
enum class rx_phase { hunting, marker, header, payload };

rx_phase phase_of(const MXX_conn_ctx *ctx) {
    const int32_t k = ctx->rx_count;
    if (k == 0)
        return rx_phase::hunting;
    if (k < marker_size)
        return rx_phase::marker;
    if (k < mxx::header_size)
        return rx_phase::header;
    return rx_phase::payload;
}

void drop_frame(MXX_conn_ctx *ctx) { ctx->rx_count = 0; }

// Identification, then the first matching ordinary handler or else the catch-all, then the
// hand-over, which also counts the frame in the reply ledger.
void process_frame(int32_t handle, MXX_conn_ctx *ctx) {
    const uint8_t *frame = ctx->rx_buf;
    if (!ctx->identified && ctx->test_probe &&
        ctx->test_probe(handle, frame, &ctx->device_kind, ctx->probe_count)) {
        ctx->identified = 1;
        if (ctx->on_identified)
            ctx->on_identified(handle, ctx, ctx->device_kind, ctx->user_data);
        comm_signal_connected(handle);
    }

    const uint16_t code = mxx::get_u16(frame + offsetof(MXX_frame_hdr, code));
    const mxx::hook_table hooks(ctx);
    bool handled = false;
    const int32_t n = hooks.published_count();
    for (int i = 0; i < n && !handled; ++i) {
        if (hooks.code(i) != code)
            continue;
        if (MXX_async_event_fn fn = hooks.handler(i)) {
            fn(handle, ctx, frame, ctx->user_data);
            handled = true;
        }
    }
    if (!handled)
        if (MXX_async_event_fn fn = hooks.catch_all())
            fn(handle, ctx, frame, ctx->user_data);

    mxx::block_of(ctx)->count_and_hand_over(handle, code);
    drop_frame(ctx); // handled: back to hunting
}

// XOR of n bytes, eight at a time: payloads run to 64 KiB.
uint8_t xor_run(const uint8_t *p, size_t n) {
    uint64_t acc = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        acc ^= w;
    }
    acc ^= acc >> 32;
    acc ^= acc >> 16;
    acc ^= acc >> 8;
    uint8_t x = uint8_t(acc);
    for (; i < n; ++i)
        x ^= p[i];
    return x;
}

// All rx_len bytes behind the header have arrived.
void payload_done(int32_t handle, MXX_conn_ctx *ctx) {
    if (xor_run(ctx->rx_buf + mxx::header_size, size_t(ctx->rx_len)) != 0)
        return drop_frame(ctx);
    process_frame(handle, ctx);
}

// The twelfth header byte has arrived. A header declaring more than rx_buf can hold is
// dropped like one that fails its check.
void header_done(int32_t handle, MXX_conn_ctx *ctx) {
    const int32_t len = mxx::get_u16(ctx->rx_buf + offsetof(MXX_frame_hdr, length));
    if (mxx::xor_bytes(ctx->rx_buf, mxx::header_size) != 0 || len > rx_max_len)
        return drop_frame(ctx);
    ctx->rx_len = len;
    ctx->rx_payload_count = 0;
    // A header that declares nothing behind it is a whole frame.
    if (len == 0)
        payload_done(handle, ctx);
}

// Each phase takes what it can of the n > 0 bytes at p and returns how many it took. Runs that
// need no decision per byte are taken in bulk.

// Skips to the next first marker byte.
int32_t hunt(MXX_conn_ctx *ctx, const uint8_t *p, int32_t n) {
    const void *m = std::memchr(p, mxx::marker[0], size_t(n));
    if (!m)
        return n;
    ctx->rx_buf[0] = mxx::marker[0];
    ctx->rx_count = 1;
    ctx->rx_len = 0;
    return int32_t(static_cast<const uint8_t *>(m) - p) + 1;
}

// A wrong byte, even a first marker byte, is dropped and the hunt starts over.
int32_t match_marker(MXX_conn_ctx *ctx, const uint8_t *p) {
    const int32_t k = ctx->rx_count;
    if (p[0] != mxx::marker[k]) {
        drop_frame(ctx);
        return 1;
    }
    ctx->rx_buf[k] = p[0];
    ctx->rx_count = k + 1;
    return 1;
}

int32_t take_header(int32_t handle, MXX_conn_ctx *ctx, const uint8_t *p, int32_t n) {
    const int32_t k = ctx->rx_count;
    const int32_t take = mxx::header_size - k < n ? mxx::header_size - k : n;
    std::memcpy(ctx->rx_buf + k, p, size_t(take));
    ctx->rx_count = k + take;
    if (ctx->rx_count == mxx::header_size)
        header_done(handle, ctx);
    return take;
}

// The payload is checked when its last byte is in.
int32_t take_payload(int32_t handle, MXX_conn_ctx *ctx, const uint8_t *p, int32_t n) {
    const int32_t left = ctx->rx_len - ctx->rx_payload_count;
    if (left <= 0) { // cannot follow from any byte sequence; never loop on it
        drop_frame(ctx);
        return 0;
    }
    const int32_t take = left < n ? left : n;
    std::memcpy(ctx->rx_buf + ctx->rx_count, p, size_t(take));
    ctx->rx_count += take;
    ctx->rx_payload_count += take;
    if (take == left)
        payload_done(handle, ctx);
    return take;
}

void feed_bytes(int32_t handle, MXX_conn_ctx *ctx, const uint8_t *data, int32_t length) {
    int32_t i = 0;
    while (i < length) {
        const uint8_t *p = data + i;
        const int32_t n = length - i;
        switch (phase_of(ctx)) {
        case rx_phase::hunting:
            i += hunt(ctx, p, n);
            break;
        case rx_phase::marker:
            i += match_marker(ctx, p);
            break;
        case rx_phase::header:
            i += take_header(handle, ctx, p, n);
            break;
        case rx_phase::payload:
            i += take_payload(handle, ctx, p, n);
            break;
        }
    }
}

int32_t on_tick(int32_t handle, MXX_conn_ctx *ctx) {
    if (!ctx->identified && ctx->probe_count <= MXX_PROBE_LIMIT) {
        if (ctx->probe)
            ctx->probe(handle, ctx->probe_count);
        ++ctx->probe_count;
        return 0;
    }
    if (!ctx->identified) {
        // The transport closes the link on this result: whoever waits for the identification
        // learns why from the block, which outlives the link while it is pinned.
        mxx::block_of(ctx)->refused.store(true, std::memory_order_release);
        comm_signal_connected(handle);
        return -1;
    }
    drop_frame(ctx); // once identified, a frame must arrive whole between two ticks
    return 0;
}

} // namespace

int32_t MXX_event_proc(int32_t handle, int32_t event, const uint8_t *data, int32_t length,
                       void *user_data) {
    auto *ctx = static_cast<MXX_conn_ctx *>(user_data);
    if (!ctx)
        return 0;
    switch (event & 0xFF) {
    case COMM_EV_LINK_UP:
        if (ctx->probe)
            ctx->probe(handle, ctx->probe_count);
        return 0;
    case COMM_EV_LINK_DOWN:
        if (ctx->on_link_down)
            ctx->on_link_down(handle, ctx, ctx->user_data);
        return 0;
    case COMM_EV_RELEASED:
        if (ctx->on_released)
            ctx->on_released(handle, ctx, ctx->user_data);
        mxx::release_block(mxx::block_of(ctx));
        return 0;
    case COMM_EV_DATA:
        if (data)
            feed_bytes(handle, ctx, data, length);
        return 0;
    case COMM_EV_TICK:
        return on_tick(handle, ctx);
    default:
        return 0;
    }
}

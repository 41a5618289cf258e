// SPDX-License-Identifier: MIT
// Frame assembly: the input drives the receive engine through one connection opened with
// MXX_connect on the stub transport: bytes in any split, ticks, link up and down, other event
// codes, identification by a test probe and registered handlers. A byte-at-a-time model runs
// beside it; after every event the engine's assembly state, identification, probes, signals
// and the frames handed over must match the model's.
//
// Input: flags, the low byte of the code the test probe accepts, a hook byte (count in bits
// 0-2, a null handler first when bit 3 is set) and its 16-bit codes, then events. Each event
// byte holds an operation in its top three bits and an argument in the low five.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_check.h"
#include "mxx_comm.h"
#include "mxx_frame.h"
#include "reference_rx.h"
#include "stub_tarvel.h"

namespace {

enum : uint8_t {
    f_probe = 1,
    f_test_probe = 2,
    f_on_identified = 4,
    f_on_link_down = 8,
    f_on_released = 16,
    f_catch_all = 32,
    f_full_table = 64,
    f_connect_fails = 128,
};

enum : uint8_t {
    op_small_data, // arg + 1 bytes
    op_large_data, // ((arg << 8) | next byte) + 1 bytes
    op_tick,
    op_link_up,
    op_link_down,
    op_other_event, // event code (arg << 8) | next byte
    op_split_rest,  // all remaining input as data, arg + 1 bytes per event
    op_odd_call,    // null data, negative length, empty data, or a new number of attempts
};

struct Reader {
    const uint8_t *p;
    size_t n;
    size_t i = 0;
    bool done() const { return i >= n; }
    uint8_t byte() { return i < n ? p[i++] : 0; }
    uint16_t u16() { return uint16_t(byte() | byte() << 8); }
};

struct Run {
    explicit Run(ref::Receiver &m) : model(m) {}
    ref::Receiver &model;
    uint8_t flags = 0;
    uint8_t accept_lo = 0;
    std::bitset<65536> handled; // codes with an ordinary handler
    bool catch_all = false;
    MXX_conn_ctx *ctx = nullptr;
    int32_t handle = 0;

    int handler_calls = 0; // since the last hand-over
    uint64_t probe_calls = 0;
    int32_t last_probe_count = -1;
    uint32_t kind_given = 0;
    int identified_calls = 0;
    int link_downs = 0;
    int model_link_downs = 0;
    int released = 0;
};

Run *run;

bool accepts(const uint8_t *frame) {
    return (mxx::get_u16(frame + offsetof(MXX_frame_hdr, code)) & 0xFF) == run->accept_lo;
}

// A frame given to a callback is the complete, valid frame in the assembly buffer.
void check_callback_frame(const uint8_t *frame) {
    FUZZ_CHECK(frame == run->ctx->rx_buf);
    const int32_t length = mxx::get_u16(frame + offsetof(MXX_frame_hdr, length));
    FUZZ_CHECK(run->ctx->rx_count == length + mxx::header_size);
    FUZZ_CHECK(mxx::xor_bytes(frame, mxx::header_size) == 0);
    FUZZ_CHECK(mxx::xor_bytes(frame + mxx::header_size, size_t(length)) == 0);
}

int probe(int32_t handle, int32_t probe_count) {
    FUZZ_CHECK(handle == run->handle);
    ++run->probe_calls;
    run->last_probe_count = probe_count;
    // As the command sets do: the probe is a command sent without waiting.
    return MXX_send_cmd(handle, 8007, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, 100, 0);
}

int test_probe(int32_t handle, const uint8_t *frame, uint32_t *device_kind, int32_t) {
    FUZZ_CHECK(handle == run->handle && device_kind == &run->ctx->device_kind);
    check_callback_frame(frame);
    if (!accepts(frame))
        return 0;
    run->kind_given = mxx::get_u16(frame + offsetof(MXX_frame_hdr, param));
    *device_kind = run->kind_given;
    // The measuring-device probe changes the attempts from inside this callback.
    MXX_set_cmd_num_try(handle, 3);
    return 1;
}

void on_identified(int32_t handle, MXX_conn_ctx *ctx, uint32_t kind, void *user) {
    FUZZ_CHECK(handle == run->handle && ctx == run->ctx && user == run);
    FUZZ_CHECK(kind == run->kind_given && ctx->identified == 1);
    ++run->identified_calls;
}

void on_link_down(int32_t handle, MXX_conn_ctx *ctx, void *user) {
    FUZZ_CHECK(handle == run->handle && ctx == run->ctx && user == run);
    ++run->link_downs;
}

void on_released(int32_t handle, MXX_conn_ctx *ctx, void *user) {
    FUZZ_CHECK(handle == run->handle && ctx == run->ctx && user == run);
    ++run->released;
}

void on_hooked(int32_t handle, MXX_conn_ctx *ctx, const uint8_t *frame, void *user) {
    FUZZ_CHECK(handle == run->handle && ctx == run->ctx && user == run);
    check_callback_frame(frame);
    FUZZ_CHECK(run->handled[mxx::get_u16(frame + offsetof(MXX_frame_hdr, code))]);
    ++run->handler_calls;
}

void on_any(int32_t handle, MXX_conn_ctx *ctx, const uint8_t *frame, void *user) {
    FUZZ_CHECK(handle == run->handle && ctx == run->ctx && user == run);
    check_callback_frame(frame);
    FUZZ_CHECK(run->catch_all);
    FUZZ_CHECK(!run->handled[mxx::get_u16(frame + offsetof(MXX_frame_hdr, code))]);
    ++run->handler_calls;
}

// Every frame handed over was first offered to exactly the handler it belongs to.
void on_fill(uint32_t code, const uint8_t *, int32_t) {
    const int expected = run->handled[code] || run->catch_all ? 1 : 0;
    FUZZ_CHECK(run->handler_calls == expected);
    run->handler_calls = 0;
}

void register_hooks(Reader &in) {
    const uint8_t hook_byte = in.byte();
    if (run->flags & f_catch_all)
        run->catch_all = MXX_hook_async_event(run->handle, MXX_HOOK_ANY, on_any) == 0;
    if (hook_byte & 8) {
        // A null catch-all replaces the one registered before.
        const uint16_t code = in.u16();
        if (MXX_hook_async_event(run->handle, code, nullptr) == 0 && code == MXX_HOOK_ANY)
            run->catch_all = false;
    }
    for (int i = 0; i < (hook_byte & 7); ++i) {
        const uint16_t code = in.u16();
        if (code == MXX_HOOK_ANY) {
            if (MXX_hook_async_event(run->handle, code, on_any) == 0)
                run->catch_all = true;
        } else if (MXX_hook_async_event(run->handle, code, on_hooked) == 0) {
            run->handled[code] = true;
        }
    }
    if (run->flags & f_full_table) {
        for (uint16_t code = 0x7000; code < 0x7000 + MXX_HOOK_SLOTS; ++code)
            if (MXX_hook_async_event(run->handle, code, on_hooked) == 0)
                run->handled[code] = true;
        // With every ordinary slot taken, or the catch-all in its slot, the table is full.
        // (on_any serves no ordinary code, so this cannot be a repeat registration.)
        FUZZ_CHECK(MXX_hook_async_event(run->handle, 0x6FFF, on_any) == -1);
    }
}

void check_state() {
    const MXX_conn_ctx *ctx = run->ctx;
    const ref::Receiver &m = run->model;
    FUZZ_CHECK(ctx->rx_count == m.count);
    FUZZ_CHECK(ctx->rx_len == m.len);
    FUZZ_CHECK(ctx->rx_payload_count == m.payload);
    FUZZ_CHECK((ctx->identified != 0) == m.identified);
    FUZZ_CHECK(ctx->probe_count == m.probe_count);
    const stub::Stats &s = stub::stats();
    FUZZ_CHECK(s.fills == m.fills && s.fill_hash == m.fill_hash);
    FUZZ_CHECK(s.signals == m.signals);
    FUZZ_CHECK(run->probe_calls == m.probes && s.writes == m.probes);
    FUZZ_CHECK(run->identified_calls == ((run->flags & f_on_identified) && m.identified ? 1 : 0));
    FUZZ_CHECK(run->link_downs == ((run->flags & f_on_link_down) ? run->model_link_downs : 0));
    FUZZ_CHECK(run->handler_calls == 0);
}

void feed(const uint8_t *bytes, size_t n) {
    // An exact-size copy, so that reading past the event's bytes is caught.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[n]);
    std::memcpy(copy.get(), bytes, n);
    FUZZ_CHECK(MXX_event_proc(run->handle, COMM_EV_DATA, copy.get(), int32_t(n), run->ctx) == 0);
    for (size_t i = 0; i < n; ++i)
        run->model.feed(bytes[i]);
}

void tick() {
    const int32_t want = run->model.tick();
    FUZZ_CHECK(MXX_event_proc(run->handle, COMM_EV_TICK, nullptr, 0, run->ctx) == want);
}

void link_up() {
    const int32_t count_before = run->model.probe_count;
    run->model.link_up();
    FUZZ_CHECK(MXX_event_proc(run->handle, COMM_EV_LINK_UP, nullptr, 0, run->ctx) == 0);
    if (run->flags & f_probe)
        FUZZ_CHECK(run->last_probe_count == count_before);
}

void link_down() {
    ++run->model_link_downs;
    FUZZ_CHECK(MXX_event_proc(run->handle, COMM_EV_LINK_DOWN, nullptr, 0, run->ctx) == 0);
}

// Returns false when the event released the connection.
bool other_event(int32_t event) {
    switch (event & 0xFF) {
    case COMM_EV_RELEASED:
        return false;
    case COMM_EV_TICK: {
        const int32_t want = run->model.tick();
        FUZZ_CHECK(MXX_event_proc(run->handle, event, nullptr, 0, run->ctx) == want);
        return true;
    }
    case COMM_EV_LINK_UP:
        run->model.link_up();
        break;
    case COMM_EV_LINK_DOWN:
        ++run->model_link_downs;
        break;
    default:
        break;
    }
    FUZZ_CHECK(MXX_event_proc(run->handle, event, nullptr, 0, run->ctx) == 0);
    return true;
}

void odd_call(uint8_t arg, Reader &in) {
    switch (arg & 3) {
    case 0:
        MXX_event_proc(run->handle, COMM_EV_DATA, nullptr, arg, run->ctx);
        break;
    case 1: {
        const uint8_t b = in.byte();
        MXX_event_proc(run->handle, COMM_EV_DATA, &b, -int32_t(arg), run->ctx);
        break;
    }
    case 2: {
        const uint8_t b = in.byte();
        MXX_event_proc(run->handle, COMM_EV_DATA, &b, 0, run->ctx);
        break;
    }
    default:
        MXX_set_cmd_num_try(run->handle, int32_t(arg >> 2) - 2);
        break;
    }
}

// Runs events until the input ends or an event releases the connection.
void run_events(Reader &in) {
    while (!in.done()) {
        const uint8_t b = in.byte();
        const uint8_t arg = b & 31;
        switch (b >> 5) {
        case op_small_data:
        case op_large_data: {
            size_t want = arg + 1u;
            if (b >> 5 == op_large_data)
                want = ((size_t(arg) << 8) | in.byte()) + 1;
            const size_t n = want < in.n - in.i ? want : in.n - in.i;
            if (n)
                feed(in.p + in.i, n);
            in.i += n;
            break;
        }
        case op_tick:
            tick();
            break;
        case op_link_up:
            link_up();
            break;
        case op_link_down:
            link_down();
            break;
        case op_other_event:
            if (!other_event(int32_t(arg) << 8 | in.byte()))
                return;
            break;
        case op_split_rest:
            while (!in.done()) {
                const size_t n = arg + 1u < in.n - in.i ? arg + 1u : in.n - in.i;
                feed(in.p + in.i, n);
                in.i += n;
                check_state();
            }
            break;
        default:
            odd_call(arg, in);
            break;
        }
        check_state();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The model's buffer is large: one for all runs, off the stack, reset field by field.
    static ref::Receiver *model = new ref::Receiver;
    Run state(*model);
    run = &state;
    Reader in{data, size};
    run->flags = in.byte();
    run->accept_lo = in.byte();

    stub::reset(true);
    stub::on_fill(on_fill);
    if (run->flags & f_connect_fails)
        stub::set_connect_result(COMM_ERR_IO);
    const uint8_t f = run->flags;
    const int32_t result = MXX_connect(
        "TCP:fuzz:1,100", &run->handle, (f & f_on_identified) ? on_identified : nullptr,
        (f & f_on_link_down) ? on_link_down : nullptr, (f & f_on_released) ? on_released : nullptr,
        (f & f_probe) ? probe : nullptr, (f & f_test_probe) ? test_probe : nullptr, run);
    if (f & f_connect_fails) {
        // The context was freed again; leak detection would report it otherwise.
        FUZZ_CHECK(result == -1);
        return 0;
    }
    FUZZ_CHECK(result == 0 && run->handle == stub::handle());
    run->ctx = static_cast<MXX_conn_ctx *>(stub::user_data());
    run->model.reset();
    run->model.has_probe = f & f_probe;
    run->model.has_test_probe = f & f_test_probe;
    run->model.accepts = accepts;

    register_hooks(in);
    check_state();
    run_events(in);

    FUZZ_CHECK(MXX_event_proc(run->handle, COMM_EV_RELEASED, nullptr, 0, run->ctx) == 0);
    FUZZ_CHECK(run->released == ((f & f_on_released) ? 1 : 0));
    stub::close();
    return 0;
}

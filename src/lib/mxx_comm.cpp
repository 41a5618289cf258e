// SPDX-License-Identifier: MIT
// Frame engine: request building, the receive state machine with identification and handler
// dispatch, the command transaction, and the library-wide connection services.
#include "mxx_comm.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conn_block.h"
#include "hook_table.h"
#include "mxx_frame.h"
#include "tarvel.h"

#ifndef VEXMO_BT_PIN_DEFAULT
#define VEXMO_BT_PIN_DEFAULT "5831"
#endif

// Unlike assert(), stays active in release builds: a bad payload size must never reach the wire.
#define MXX_ALWAYS_ASSERT(expr) \
    ((expr) ? void(0) : mxx_assert_failed(#expr, __FILE__, __LINE__, __func__))

namespace {

[[noreturn]] void mxx_assert_failed(const char *expr, const char *file, int line,
                                    const char *func) {
    std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", file, line, func, expr);
    std::fflush(stderr);
    std::abort();
}

constexpr uint16_t usb_vid = 0x1781;
constexpr uint16_t usb_pid_listed_min = 0x0C44;
constexpr uint16_t usb_pid_listed_max = 0x0C4D;
constexpr uint16_t usb_pid_fs = 0x0C44; // "USBF" and "USBS"
constexpr uint16_t usb_pid_u = 0x0C45;  // "USBU"
constexpr uint32_t bt_class = 0xFFE050;
constexpr int32_t serial_baud = 115200;
constexpr int32_t serial_data_bits = 8;
// The largest answer any command takes: the parameter block.
constexpr int32_t answer_cap = M21_PARAM_BLOCK_SIZE + mxx::frame_overhead;
constexpr int32_t notice_cap = 1024;
// Longest payload plus check byte that rx_buf can hold behind a header.
constexpr int32_t rx_max_len = MXX_RX_BUF_SIZE - mxx::header_size;

// Four PIN digits packed into one word, so a host may change the PIN while a builder reads it.
constexpr uint32_t pack_pin(const char *pin) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(pin[i])) << (8 * i);
    return v;
}
// constinit: loading the library does no work.
constinit std::atomic<uint32_t> bt_pin{pack_pin(VEXMO_BT_PIN_DEFAULT)};

void process_frame(int32_t handle, MXX_conn_ctx *ctx) {
    const uint8_t *frame = ctx->rx_buf;
    if (!ctx->identified && ctx->test_probe &&
        ctx->test_probe(handle, frame, &ctx->device_kind, ctx->probe_count)) {
        ctx->identified = 1;
        if (ctx->on_identified) ctx->on_identified(handle, ctx, ctx->device_kind, ctx->user_data);
        comm_signal_connected(handle);
    }

    const uint16_t code = mxx::get_u16(frame + offsetof(MXX_frame_hdr, code));
    const mxx::hook_table hooks(ctx);
    bool handled = false;
    const int32_t n = hooks.published_count();
    for (int i = 0; i < n && !handled; ++i) {
        if (hooks.code(i) != code) continue;
        if (MXX_async_event_fn fn = hooks.handler(i)) {
            fn(handle, ctx, frame, ctx->user_data);
            handled = true;
        }
    }
    if (!handled)
        if (MXX_async_event_fn fn = hooks.catch_all()) fn(handle, ctx, frame, ctx->user_data);

    mxx::block_of(ctx)->count_and_hand_over(handle, code);
    ctx->rx_count = 0;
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
    for (; i < n; ++i) x ^= p[i];
    return x;
}

// All rx_len bytes behind the header have arrived.
void payload_done(int32_t handle, MXX_conn_ctx *ctx) {
    if (xor_run(ctx->rx_buf + mxx::header_size, size_t(ctx->rx_len)) != 0) {
        ctx->rx_count = 0;
        return;
    }
    process_frame(handle, ctx);
}

// The twelfth header byte has arrived. A header declaring more than rx_buf can hold is
// dropped like one that fails its check.
void header_done(int32_t handle, MXX_conn_ctx *ctx) {
    const int32_t len = mxx::get_u16(ctx->rx_buf + offsetof(MXX_frame_hdr, length));
    if (mxx::xor_bytes(ctx->rx_buf, mxx::header_size) != 0 || len > rx_max_len) {
        ctx->rx_count = 0;
        return;
    }
    ctx->rx_len = len;
    ctx->rx_payload_count = 0;
    // A header that declares nothing behind it is a whole frame.
    if (len == 0) payload_done(handle, ctx);
}

// Frame assembly, byte by byte in effect. The phases follow rx_count: hunting (0), marker
// (1-3), header (4-11), payload (12 on, rx_len set). Runs that need no decision per byte are
// taken in bulk: the hunt skips to the next first marker byte, and header and payload bytes
// are copied at once, the payload checked when its last byte is in.
void feed_bytes(int32_t handle, MXX_conn_ctx *ctx, const uint8_t *data, int32_t length) {
    int32_t i = 0;
    while (i < length) {
        const int32_t k = ctx->rx_count;
        if (k == 0) {
            if (data[i] != mxx::marker[0]) {
                const void *m = std::memchr(data + i, mxx::marker[0], size_t(length - i));
                if (!m) return;
                i = int32_t(static_cast<const uint8_t *>(m) - data);
            }
            ctx->rx_buf[0] = mxx::marker[0];
            ctx->rx_count = 1;
            ctx->rx_len = 0;
            ++i;
        } else if (k < 4) {
            // A wrong byte, even a first marker byte, is dropped and the hunt starts over.
            if (data[i] == mxx::marker[k]) {
                ctx->rx_buf[k] = data[i];
                ctx->rx_count = k + 1;
            } else {
                ctx->rx_count = 0;
            }
            ++i;
        } else if (k < mxx::header_size) {
            const int32_t n = mxx::header_size - k < length - i ? mxx::header_size - k : length - i;
            std::memcpy(ctx->rx_buf + k, data + i, size_t(n));
            ctx->rx_count = k + n;
            i += n;
            if (ctx->rx_count == mxx::header_size) header_done(handle, ctx);
        } else {
            const int32_t left = ctx->rx_len - ctx->rx_payload_count;
            if (left <= 0) { // cannot follow from any byte sequence; never loop on it
                ctx->rx_count = 0;
                continue;
            }
            const int32_t n = left < length - i ? left : length - i;
            std::memcpy(ctx->rx_buf + k, data + i, size_t(n));
            ctx->rx_count = k + n;
            ctx->rx_payload_count += n;
            i += n;
            if (n == left) payload_done(handle, ctx);
        }
    }
}

int32_t on_tick(int32_t handle, MXX_conn_ctx *ctx) {
    if (!ctx->identified && ctx->probe_count <= MXX_PROBE_LIMIT) {
        if (ctx->probe) ctx->probe(handle, ctx->probe_count);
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
    ctx->rx_count = 0;
    return 0;
}

// Registrations on a context the engine did not make (no block) take turns here.
tarvel::checked_mutex foreign_registration;

tarvel::checked_mutex &registration_lock(mxx::conn_block *b) {
    return b ? b->registration : foreign_registration;
}

// One connection's part of MXX_hook_async_event, with that connection's registration turn
// held: true ends the walk with *result set.
bool register_hook([[maybe_unused]] tarvel::checked_mutex &turn, MXX_conn_ctx *ctx, uint16_t code,
                   MXX_async_event_fn handler, int32_t *result) REQUIRES(turn) {
    mxx::hook_table hooks(ctx);
    const int32_t n = hooks.published_count();
    for (int i = 0; i < n; ++i)
        if (hooks.code(i) == code && hooks.handler(i) == handler) return true;
    if (n >= MXX_HOOK_SLOTS || (n == mxx::catch_all_slot && hooks.last_slot_code() != 0)) {
        *result = -1;
        return true;
    }
    if (code == MXX_HOOK_ANY)
        hooks.set_catch_all(handler);
    else
        hooks.publish(n, code, handler);
    return false;
}

} // namespace

MXX_wait_fn MXX_wait_callback = nullptr;

namespace {
thread_local int32_t last_connect_result = 0;
} // namespace

int32_t MXX_last_connect_result() { return last_connect_result; }

int MXX_make_command(uint8_t *frame, uint16_t code, const void *data, uint16_t size,
                     uint16_t param) {
    return mxx::build_frame(frame, code, data, size, param, 0);
}

int32_t MXX_event_proc(int32_t handle, int32_t event, const uint8_t *data, int32_t length,
                       void *user_data) {
    auto *ctx = static_cast<MXX_conn_ctx *>(user_data);
    if (!ctx) return 0;
    switch (event & 0xFF) {
    case COMM_EV_LINK_UP:
        if (ctx->probe) ctx->probe(handle, ctx->probe_count);
        return 0;
    case COMM_EV_LINK_DOWN:
        if (ctx->on_link_down) ctx->on_link_down(handle, ctx, ctx->user_data);
        return 0;
    case COMM_EV_RELEASED:
        if (ctx->on_released) ctx->on_released(handle, ctx, ctx->user_data);
        mxx::release_block(mxx::block_of(ctx));
        return 0;
    case COMM_EV_DATA:
        if (data) feed_bytes(handle, ctx, data, length);
        return 0;
    case COMM_EV_TICK:
        return on_tick(handle, ctx);
    default:
        return 0;
    }
}

namespace {

constexpr int32_t read_chunk = 4096;
constexpr int32_t tick_ms = 200;

// open_limit_ms > 0 bounds the opening of the link, whatever the connection string says; 0
// leaves it to the string.
int32_t open_connection(const char *conn_string, int32_t *handle_out,
                        MXX_identified_fn on_identified, MXX_conn_event_fn on_link_down,
                        MXX_conn_event_fn on_released, MXX_probe_fn probe,
                        MXX_test_probe_fn test_probe, void *user_data, int32_t open_limit_ms,
                        mxx::pinned *hold) {
    last_connect_result = COMM_ERR_CONN_STR;
    if (!conn_string || conn_string[0] == '\0' || !handle_out) return MXX_ERR_ARGUMENT;
    last_connect_result = COMM_ERR_NO_MEMORY;
    mxx::conn_block *block = mxx::new_block();
    if (!block) return -1;
    // Pinned before the transport may release it.
    if (hold) *hold = mxx::pin_again(block);
    MXX_conn_ctx *ctx = &block->ctx;
    ctx->user_data = user_data;
    ctx->on_identified = on_identified;
    ctx->on_link_down = on_link_down;
    ctx->on_released = on_released;
    ctx->probe = probe;
    ctx->test_probe = test_probe;
    ctx->num_try = 1;
    last_connect_result =
        open_limit_ms > 0
            ? comm_connect_within(handle_out, conn_string, MXX_event_proc, read_chunk, tick_ms,
                                  ctx, open_limit_ms)
            : comm_connect(handle_out, conn_string, MXX_event_proc, read_chunk, tick_ms, ctx);
    if (last_connect_result != 0) {
        if (hold) *hold = mxx::pinned();
        mxx::drop_unopened(block);
        return -1;
    }
    return 0;
}

} // namespace

int32_t MXX_connect(const char *conn_string, int32_t *handle_out, MXX_identified_fn on_identified,
                    MXX_conn_event_fn on_link_down, MXX_conn_event_fn on_released,
                    MXX_probe_fn probe, MXX_test_probe_fn test_probe, void *user_data) {
    return open_connection(conn_string, handle_out, on_identified, on_link_down, on_released,
                           probe, test_probe, user_data, 0, nullptr);
}

int32_t MXX_connect_held(const char *conn_string, int32_t *handle_out, MXX_probe_fn probe,
                         MXX_test_probe_fn test_probe, int32_t open_limit_ms, mxx::pinned &hold) {
    return open_connection(conn_string, handle_out, nullptr, nullptr, nullptr, probe, test_probe,
                           nullptr, open_limit_ms > 0 ? open_limit_ms : 1, &hold);
}

bool MXX_identification_refused(const mxx::pinned &hold) {
    return hold && hold.get()->refused.load(std::memory_order_acquire);
}

int32_t MXX_unanswered(int32_t handle, uint32_t answer_code, int32_t *left, int32_t *given_up) {
    mxx::pinned conn; // the engine's block of the last matching entry, as MXX_send_cmd takes it
    mxx::for_each_ctx(handle, [&](MXX_conn_ctx *, mxx::conn_block *b) {
        if (b) conn = mxx::pin_again(b);
        return false;
    });
    if (!conn) return COMM_ERR_HANDLE;
    const mxx::reply_ledger::unanswered_writes n = conn.get()->unanswered(answer_code);
    *left = n.left;
    *given_up = n.given_up;
    return 0;
}

int32_t MXX_test_response(const uint8_t *answer, int32_t answer_len, const uint8_t *reject,
                          int32_t reject_len, const uint8_t *resend, int32_t resend_len,
                          void *outbuff, int32_t outbuff_size, int32_t *payload_len,
                          int32_t *answer_param, int32_t *answer_status, int32_t *kind) {
    const uint8_t *frame = nullptr;
    int32_t k = 0;
    if (answer_len != 0) {
        frame = answer;
        k = 1;
    } else if (reject_len != 0) {
        frame = reject;
        k = 2;
    } else if (resend_len != 0) {
        frame = resend;
    }
    if (kind) *kind = k;
    if (!frame) return 255;

    const uint8_t status = frame[offsetof(MXX_frame_hdr, status)];
    if (answer_param) *answer_param = mxx::get_u16(frame + offsetof(MXX_frame_hdr, param));
    if (answer_status) *answer_status = status;
    if (status == 0 && k == 1) {
        const int32_t n = answer_len - mxx::frame_overhead;
        // An answer that does not fit is refused whole: a cut one would pass for complete.
        if (n > 0 && outbuff && n > outbuff_size) return MXX_ERR_ANSWER_TOO_LONG;
        if (n > 0 && outbuff) {
            std::memcpy(outbuff, frame + mxx::header_size, size_t(n));
            if (payload_len) *payload_len = n;
        }
    }
    return (k == 2 || status != 0) ? 1 : 0;
}

int32_t MXX_send_cmd(int32_t handle, uint16_t code, const void *inbuff, int32_t inbuff_size,
                     void *outbuff, int32_t outbuff_size, int32_t *answer_len,
                     int32_t *answer_param, int32_t *answer_status, int32_t timeout_ms,
                     int32_t wait) {
    int32_t tries = 1;
    MXX_ALWAYS_ASSERT(inbuff_size >=0 && inbuff_size < (UINT16_MAX - 1) && "Invalid data size for MXX frame!");
    if (!inbuff && inbuff_size > 0) return MXX_ERR_ARGUMENT;
    mxx::pinned conn; // the engine's block of the last matching entry
    mxx::for_each_ctx(handle, [&](MXX_conn_ctx *ctx, mxx::conn_block *b) {
        tries = mxx::load_num_try(ctx);
        if (b) conn = mxx::pin_again(b);
        return false;
    });
    if (tries < 1) tries = 1;

    uint8_t frame[MXX_MAX_PAYLOAD + mxx::frame_overhead];
    const int frame_len =
        MXX_make_command(frame, code, inbuff, uint16_t(inbuff_size), uint16_t(timeout_ms));

    const uint32_t answer_code = mxx::answer_code_of(code);
    uint8_t answer[answer_cap];
    uint8_t reject[notice_cap];
    uint8_t resend[notice_cap];
    int32_t answer_got = 0, reject_got = 0, resend_got = 0;
    if (conn && !wait) conn.get()->owe_unawaited(answer_code, timeout_ms);
    if (wait) {
        if (conn) conn.get()->begin_waited(answer_code);
        comm_hook_response(handle, answer_code, answer, answer_cap, MXX_CODE_REJECT, reject,
                           notice_cap, MXX_CODE_RESEND, resend, notice_cap);
    }

    int32_t stop = wait ? 0 : 1;
    int32_t result = 0;
    int32_t writes = 0;
    mxx::clock::time_point last_write{};
    bool resent = false; // the last attempt ended with a resend notice
    for (int32_t attempt = 0; attempt < tries; ++attempt) {
        result = comm_write(handle, frame, frame_len, 0, timeout_ms);
        resent = false;
        if (result == 0) {
            ++writes;
            last_write = mxx::clock::now();
        }
        if (result == 0 && wait) {
            comm_wait_response(handle, &answer_got, &reject_got, &resend_got, timeout_ms);
            result = MXX_test_response(answer, answer_got, reject, reject_got, resend, resend_got,
                                       outbuff, outbuff_size, answer_len, answer_param,
                                       answer_status, &stop);
            resent = !answer_got && !reject_got && resend_got;
        }
        if (stop) break;
    }

    if (wait) comm_unhook_response(handle);
    if (conn && wait)
        conn.get()->end_waited(writes, last_write, timeout_ms);
    else if (conn)
        conn.get()->end_unawaited(answer_code, writes > 0);
    // Asked again and again, never answered: no answer was obtained.
    if (wait && !stop && resent && result == 0) result = 255;
    return result;
}

int32_t MXX_init(MXX_wait_fn wait_callback, MXX_usb_event_fn usb_watch, void *usb_watch_user) {
    if (comm_init() != 0) return -1;
    MXX_wait_callback = wait_callback;
    return comm_usb_register(usb_watch, usb_watch_user);
}

int32_t MXX_shut(void) {
    comm_usb_deregister();
    comm_shut();
    MXX_wait_callback = nullptr;
    return 0;
}

int32_t MXX_idle_wait(int32_t a, uint16_t b, int32_t c) {
    return MXX_wait_callback ? MXX_wait_callback(a, uint32_t(b), c) : 0;
}

int32_t MXX_wait_connected(int32_t handle, int32_t timeout_ms) {
    return comm_wait_connected(handle, timeout_ms);
}

int32_t MXX_disconnect(int32_t handle) { return comm_disconnect(handle); }

int32_t MXX_get_conn_state_id(int32_t handle) { return comm_get_state(handle); }

int32_t MXX_hook_async_event(int32_t handle, uint16_t code, MXX_async_event_fn handler) {
    int32_t result = 0;
    mxx::for_each_ctx(handle, [&](MXX_conn_ctx *ctx, mxx::conn_block *b) {
        // Two registrations at once would both take the same free slot.
        tarvel::checked_mutex &turn = registration_lock(b);
        tarvel::checked_lock lk(turn);
        return register_hook(turn, ctx, code, handler, &result);
    });
    return result;
}

void MXX_set_cmd_num_try(int32_t handle, int32_t num_try) {
    mxx::for_each_ctx(handle, [&](MXX_conn_ctx *ctx, mxx::conn_block *) {
        mxx::store_num_try(ctx, num_try);
        return false;
    });
}

int32_t MXX_list_usb_devices(char *entries, int32_t max_entries, int32_t *count) {
    if (!count || (!entries && max_entries > 0)) return MXX_ERR_ARGUMENT;
    const int32_t result = comm_list_devices_usb(0, entries, max_entries, count, "", "", usb_vid,
                                                 usb_vid, usb_pid_listed_min, usb_pid_listed_max);
    if (!entries) return result;
    // Never trust the reported count beyond what the buffer holds.
    const int32_t n = *count < max_entries ? *count : max_entries;
    for (int32_t i = 0; i < n; ++i) {
        char *entry = entries + size_t(i) * COMM_CONN_STRING_MAX;
        const void *nul = std::memchr(entry, '\0', COMM_CONN_STRING_MAX);
        const size_t len = nul ? size_t(static_cast<const char *>(nul) - entry)
                               : size_t(COMM_CONN_STRING_MAX);
        const char *slash = nullptr;
        for (size_t j = len; j > 0 && !slash; --j)
            if (entry[j - 1] == '/') slash = entry + j - 1;
        if (!slash) continue;
        // The entry may lack a terminator: parse from a terminated copy.
        char pid_text[COMM_CONN_STRING_MAX + 1];
        const size_t start = size_t(slash - entry) + 1;
        std::memcpy(pid_text, entry + start, len - start);
        pid_text[len - start] = '\0';
        unsigned int pid = 0;
        std::sscanf(pid_text, "%x", &pid);
        if (pid == usb_pid_fs) std::memcpy(entry, "USBF", 4);
    }
    return result;
}

int32_t MXX_make_usb_conn_string(char *out, const char *text, int32_t index) {
    if (!out || !text) return MXX_ERR_ARGUMENT;
    uint16_t pid;
    if (std::strncmp(text, "USBF", 4) == 0 || std::strncmp(text, "USBS", 4) == 0)
        pid = usb_pid_fs;
    else if (std::strncmp(text, "USBU", 4) == 0)
        pid = usb_pid_u;
    else
        return -1;
    return comm_make_conn_string_usb(out, text, index, usb_vid, pid);
}

int32_t MXX_make_serial_conn_string(char *out, uint16_t port) {
    if (!out) return MXX_ERR_ARGUMENT;
    return comm_make_conn_string_serial(out, port, serial_baud, serial_data_bits, 1, 0, 0);
}

int32_t MXX_make_serial_path_conn_string(char *out, const char *path) {
    if (!out || !path) return MXX_ERR_ARGUMENT;
    return comm_make_conn_string_serial_path(out, path, serial_baud, serial_data_bits, 1, 0, 0);
}

int32_t MXX_make_bt_conn_string(char *out, const char *address, int32_t channel) {
    if (!out || !address) return MXX_ERR_ARGUMENT;
    const uint32_t packed = bt_pin.load(std::memory_order_relaxed);
    char pin[5];
    for (int i = 0; i < 4; ++i) pin[i] = char(packed >> (8 * i));
    pin[4] = '\0';
    return comm_make_conn_string_bt(out, address, channel, bt_class, 1, pin, 60000);
}

int32_t MXX_make_net_conn_string(char *out, const char *host, uint16_t port) {
    if (!out || !host) return MXX_ERR_ARGUMENT;
    return comm_make_conn_string_net(out, host, port, 1000);
}

int32_t MXX_set_bt_pin(const char *pin) {
    if (!pin) return MXX_ERR_ARGUMENT;
    for (int i = 0; i < 4; ++i)
        if (pin[i] < '0' || pin[i] > '9') return -1;
    if (pin[4] != '\0') return -1;
    bt_pin.store(pack_pin(pin), std::memory_order_relaxed);
    return 0;
}

int32_t MXX_bt_is_available(void) { return comm_bt_is_available(); }

int32_t MXX_comm_bt_discover(MXX_bt_found_fn found, void *user) {
    if (!found) return MXX_ERR_ARGUMENT;
    return comm_bt_discover(found, bt_class, user);
}

int32_t MXX_comm_bt_discover_cancel(void) { return comm_bt_discover_cancel(); }

int32_t MXX_comm_bt_discover_wait(int32_t timeout_ms, int32_t *found_count) {
    return comm_bt_discover_wait(timeout_ms, found_count);
}

// SPDX-License-Identifier: MIT
// The frame engine's connections and services: opening a connection with its block, the
// unanswered counts, library start and stop, handler registration, send attempts, and the
// instrument's identifiers added to the transport's USB listing, discovery and builders. The
// receive side is in mxx_receive.cpp, the command transaction in mxx_transaction.cpp.
#include "mxx_comm.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "conn_block.h"
#include "hook_table.h"
#include "tarvel.h"

#ifndef VEXMO_BT_PIN_DEFAULT
#  define VEXMO_BT_PIN_DEFAULT "5831"
#endif

namespace {

constexpr uint16_t usb_vid = 0x1781;
constexpr uint16_t usb_pid_listed_min = 0x0C44;
constexpr uint16_t usb_pid_listed_max = 0x0C4D;
constexpr uint16_t usb_pid_fs = 0x0C44; // "USBF" and "USBS"
constexpr uint16_t usb_pid_u = 0x0C45;  // "USBU"
constexpr uint32_t bt_class = 0xFFE050;
constexpr int32_t serial_baud = 115200;
constexpr int32_t serial_data_bits = 8;
constexpr int32_t read_chunk = 4096;
constexpr int32_t tick_ms = 200;

// Four PIN digits packed into one word, so a host may change the PIN while a builder reads it.
constexpr uint32_t pack_pin(const char *pin) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(uint8_t(pin[i])) << (8 * i);
    return v;
}
// constinit: loading the library does no work.
constinit std::atomic<uint32_t> bt_pin{pack_pin(VEXMO_BT_PIN_DEFAULT)};

thread_local int32_t last_connect_result = 0;

// open_limit_ms > 0 bounds the opening of the link, whatever the connection string says; 0
// leaves it to the string.
int32_t open_connection(const char *conn_string, int32_t *handle_out,
                        MXX_identified_fn on_identified, MXX_conn_event_fn on_link_down,
                        MXX_conn_event_fn on_released, MXX_probe_fn probe,
                        MXX_test_probe_fn test_probe, void *user_data, int32_t open_limit_ms,
                        mxx::pinned *hold) {
    last_connect_result = COMM_ERR_CONN_STR;
    if (!conn_string || conn_string[0] == '\0' || !handle_out)
        return MXX_ERR_ARGUMENT;
    last_connect_result = COMM_ERR_NO_MEMORY;
    mxx::conn_block *block = mxx::new_block();
    if (!block)
        return -1;
    // Pinned before the transport may release it.
    if (hold)
        *hold = mxx::pin_again(block);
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
            ? comm_connect_within(handle_out, conn_string, MXX_event_proc, read_chunk, tick_ms, ctx,
                                  open_limit_ms)
            : comm_connect(handle_out, conn_string, MXX_event_proc, read_chunk, tick_ms, ctx);
    if (last_connect_result != 0) {
        if (hold)
            *hold = mxx::pinned();
        mxx::drop_unopened(block);
        return -1;
    }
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
        if (hooks.code(i) == code && hooks.handler(i) == handler)
            return true;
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

int32_t MXX_last_connect_result() { return last_connect_result; }

int32_t MXX_connect(const char *conn_string, int32_t *handle_out, MXX_identified_fn on_identified,
                    MXX_conn_event_fn on_link_down, MXX_conn_event_fn on_released,
                    MXX_probe_fn probe, MXX_test_probe_fn test_probe, void *user_data) {
    return open_connection(conn_string, handle_out, on_identified, on_link_down, on_released, probe,
                           test_probe, user_data, 0, nullptr);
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
        if (b)
            conn = mxx::pin_again(b);
        return false;
    });
    if (!conn)
        return COMM_ERR_HANDLE;
    const mxx::reply_ledger::unanswered_writes n = conn.get()->unanswered(answer_code);
    *left = n.left;
    *given_up = n.given_up;
    return 0;
}

int32_t MXX_init(MXX_wait_fn wait_callback, MXX_usb_event_fn usb_watch, void *usb_watch_user) {
    if (comm_init() != 0)
        return -1;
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
    if (!count || (!entries && max_entries > 0))
        return MXX_ERR_ARGUMENT;
    const int32_t result = comm_list_devices_usb(0, entries, max_entries, count, "", "", usb_vid,
                                                 usb_vid, usb_pid_listed_min, usb_pid_listed_max);
    if (!entries)
        return result;
    // Never trust the reported count beyond what the buffer holds.
    const int32_t n = *count < max_entries ? *count : max_entries;
    for (int32_t i = 0; i < n; ++i) {
        char *entry = entries + size_t(i) * COMM_CONN_STRING_MAX;
        const void *nul = std::memchr(entry, '\0', COMM_CONN_STRING_MAX);
        const size_t len =
            nul ? size_t(static_cast<const char *>(nul) - entry) : size_t(COMM_CONN_STRING_MAX);
        const char *slash = nullptr;
        for (size_t j = len; j > 0 && !slash; --j)
            if (entry[j - 1] == '/')
                slash = entry + j - 1;
        if (!slash)
            continue;
        // The entry may lack a terminator: parse from a terminated copy.
        char pid_text[COMM_CONN_STRING_MAX + 1];
        const size_t start = size_t(slash - entry) + 1;
        std::memcpy(pid_text, entry + start, len - start);
        pid_text[len - start] = '\0';
        unsigned int pid = 0;
        std::sscanf(pid_text, "%x", &pid);
        if (pid == usb_pid_fs)
            std::memcpy(entry, "USBF", 4);
    }
    return result;
}

int32_t MXX_make_usb_conn_string(char *out, const char *text, int32_t index) {
    if (!out || !text)
        return MXX_ERR_ARGUMENT;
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
    if (!out)
        return MXX_ERR_ARGUMENT;
    return comm_make_conn_string_serial(out, port, serial_baud, serial_data_bits, 1, 0, 0);
}

int32_t MXX_make_serial_path_conn_string(char *out, const char *path) {
    if (!out || !path)
        return MXX_ERR_ARGUMENT;
    return comm_make_conn_string_serial_path(out, path, serial_baud, serial_data_bits, 1, 0, 0);
}

int32_t MXX_make_bt_conn_string(char *out, const char *address, int32_t channel) {
    if (!out || !address)
        return MXX_ERR_ARGUMENT;
    const uint32_t packed = bt_pin.load(std::memory_order_relaxed);
    char pin[5];
    for (int i = 0; i < 4; ++i)
        pin[i] = char(packed >> (8 * i));
    pin[4] = '\0';
    return comm_make_conn_string_bt(out, address, channel, bt_class, 1, pin, 60000);
}

int32_t MXX_make_net_conn_string(char *out, const char *host, uint16_t port) {
    if (!out || !host)
        return MXX_ERR_ARGUMENT;
    return comm_make_conn_string_net(out, host, port, 1000);
}

int32_t MXX_set_bt_pin(const char *pin) {
    if (!pin)
        return MXX_ERR_ARGUMENT;
    for (int i = 0; i < 4; ++i)
        if (pin[i] < '0' || pin[i] > '9')
            return -1;
    if (pin[4] != '\0')
        return -1;
    bt_pin.store(pack_pin(pin), std::memory_order_relaxed);
    return 0;
}

int32_t MXX_bt_is_available(void) { return comm_bt_is_available(); }

int32_t MXX_comm_bt_discover(MXX_bt_found_fn found, void *user) {
    if (!found)
        return MXX_ERR_ARGUMENT;
    return comm_bt_discover(found, bt_class, user);
}

int32_t MXX_comm_bt_discover_cancel(void) { return comm_bt_discover_cancel(); }

int32_t MXX_comm_bt_discover_wait(int32_t timeout_ms, int32_t *found_count) {
    return comm_bt_discover_wait(timeout_ms, found_count);
}

// SPDX-License-Identifier: MIT
// The context's fields that callers' threads write while the I/O thread reads them: the hook
// table and num_try. They stay plain fields of the public context; every access goes through
// this file, so the memory orderings are written once.
#ifndef MXX_HOOK_TABLE_H
#define MXX_HOOK_TABLE_H

#include <atomic>
#include <cstdint>

#include "vexmoint.h"

namespace mxx {

inline constexpr int catch_all_slot = MXX_HOOK_SLOTS - 1;

// Publication: an ordinary slot is filled before hook_count (release) makes it visible, and the
// catch-all's handler is stored before its code (release) marks the slot. A reader that loads
// the count or the catch-all code with acquire then sees the slot whole.
class hook_table {
public:
    explicit hook_table(MXX_conn_ctx *ctx) : ctx_(ctx) {}

    // Ordinary slots visible to this thread, clamped to the table.
    int32_t published_count() const {
        const int32_t n = std::atomic_ref(ctx_->hook_count).load(std::memory_order_acquire);
        return n < 0 ? 0 : (n > MXX_HOOK_SLOTS ? MXX_HOOK_SLOTS : n);
    }
    // Slot i below published_count().
    uint16_t code(int i) const { return code_ref(i).load(std::memory_order_relaxed); }
    MXX_async_event_fn handler(int i) const {
        return handler_ref(i).load(std::memory_order_relaxed);
    }
    // Fills slot n, which must be published_count(), and publishes it.
    void publish(int32_t n, uint16_t code, MXX_async_event_fn fn) {
        handler_ref(n).store(fn, std::memory_order_relaxed);
        code_ref(n).store(code, std::memory_order_relaxed);
        std::atomic_ref(ctx_->hook_count).store(n + 1, std::memory_order_release);
    }

    // The last slot's code: MXX_HOOK_ANY while it holds the catch-all, else 0 or an ordinary
    // slot's code.
    uint16_t last_slot_code() const {
        return code_ref(catch_all_slot).load(std::memory_order_acquire);
    }
    // The catch-all handler, or nullptr when the last slot holds none.
    MXX_async_event_fn catch_all() const {
        if (last_slot_code() != MXX_HOOK_ANY)
            return nullptr;
        return handler_ref(catch_all_slot).load(std::memory_order_acquire);
    }
    void set_catch_all(MXX_async_event_fn fn) {
        handler_ref(catch_all_slot).store(fn, std::memory_order_release);
        code_ref(catch_all_slot).store(MXX_HOOK_ANY, std::memory_order_release);
    }

private:
    std::atomic_ref<uint16_t> code_ref(int i) const { return std::atomic_ref(ctx_->hooks[i].code); }
    std::atomic_ref<MXX_async_event_fn> handler_ref(int i) const {
        return std::atomic_ref(ctx_->hooks[i].handler);
    }

    MXX_conn_ctx *ctx_;
};

// num_try publishes nothing: each command reads one value, any recent one will do.
inline int32_t load_num_try(MXX_conn_ctx *ctx) {
    return std::atomic_ref(ctx->num_try).load(std::memory_order_relaxed);
}
inline void store_num_try(MXX_conn_ctx *ctx, int32_t n) {
    std::atomic_ref(ctx->num_try).store(n, std::memory_order_relaxed);
}

} // namespace mxx

#endif

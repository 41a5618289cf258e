// SPDX-License-Identifier: MIT
// The engine's block behind each MXX_conn_ctx: the context the transport and hosts see, and what
// the engine keeps beside it (the replies its writes are owed, the registration lock, whether
// identification gave up, and how many walks still hold it). Walks pin a block, so a connection
// released by its I/O thread while a caller's thread still uses its context is freed only when
// the last walk lets go.
#ifndef MXX_CONN_BLOCK_H
#define MXX_CONN_BLOCK_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <type_traits>

#include "reply_ledger.h"
#include "vexmoint.h"

namespace mxx {

struct conn_block {
    MXX_conn_ctx ctx; // first, so that the context's address is the block's

    std::mutex registration; // handler registrations, one at a time

    std::mutex replies_mx; // replies, busy
    std::condition_variable replies_cv;
    reply_ledger replies;
    bool busy = false; // a waited command runs: the next one waits its turn

    std::atomic<bool> refused{false}; // the probes ran out without the instrument answering

    // Under the engine-wide life lock.
    int32_t pins = 0;
    bool released = false;
    conn_block *prev = nullptr;
    conn_block *next = nullptr;
};
static_assert(std::is_standard_layout_v<conn_block>);

inline conn_block *block_of(MXX_conn_ctx *ctx) { return reinterpret_cast<conn_block *>(ctx); }

// A zero-filled context in a new block, known to the walks from here on; nullptr without memory.
conn_block *new_block();
// Forgets a block whose connection never opened; no walk can hold it yet.
void drop_unopened(conn_block *b);
// COMM_EV_RELEASED: the block is freed now, or by the last walk that still pins it.
void release_block(conn_block *b);

// Holds a pinned block, or nothing.
class pinned {
public:
    pinned() = default;
    explicit pinned(conn_block *b) : b_(b) {}
    pinned(pinned &&o) noexcept : b_(o.b_) { o.b_ = nullptr; }
    pinned &operator=(pinned &&o) noexcept;
    pinned(const pinned &) = delete;
    pinned &operator=(const pinned &) = delete;
    ~pinned();

    conn_block *get() const { return b_; }
    explicit operator bool() const { return b_ != nullptr; }

private:
    conn_block *b_ = nullptr;
};

struct walk_pos {
    uint32_t iterator = 0;
    bool started = false;
};

// A further pin on a block that the caller already holds pinned.
pinned pin_again(conn_block *b);

// One step of a walk over the transport's connection container: the next entry with this
// handle. pin then holds the engine's own block, pinned, or nothing for user data the engine did
// not make, which is acted on as a bare context. False at the walk's end.
bool next_entry(walk_pos &pos, int32_t handle, MXX_conn_ctx *&ctx, pinned &pin);

// Calls fn(ctx, block) for every container entry with this handle, to the walk's end or until
// fn returns true; block is the pinned engine block or nullptr. Returns whether fn stopped it.
template <typename Fn> bool for_each_ctx(int32_t handle, Fn fn) {
    walk_pos pos;
    MXX_conn_ctx *ctx = nullptr;
    pinned pin;
    while (next_entry(pos, handle, ctx, pin))
        if (fn(ctx, pin.get())) return true;
    return false;
}

} // namespace mxx

#endif

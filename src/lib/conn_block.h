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
#include <type_traits>

#include "reply_ledger.h"
#include "thread_annotations.h"
#include "vexmoint.h"

namespace mxx {

// Guards every block's pins, released flag and list links (conn_block.cpp).
extern tarvel::checked_mutex life_mx;

struct conn_block {
    MXX_conn_ctx ctx; // first, so that the context's address is the block's

    tarvel::checked_mutex registration; // handler registrations, one at a time

    // The reply ledger's steps. Each takes replies_mx for itself; none may be called with it
    // held.

    // Waits for this connection's turn and until every reply owed to earlier writes has come or
    // can no longer come, so that none of them is taken as this command's.
    void begin_waited(uint32_t answer_code) EXCLUDES(replies_mx);
    // The waited command made `writes` successful writes, the last at last_write; the replies
    // it did not see stay owed for their window. Lets the next command have its turn.
    void end_waited(int32_t writes, clock::time_point last_write, int32_t timeout_ms)
        EXCLUDES(replies_mx);
    // Before an unwaited write: an answer handled before the debt was noted would leave the
    // debt to run out its whole window, holding up the next waited command.
    void owe_unawaited(uint32_t answer_code, int32_t timeout_ms) EXCLUDES(replies_mx);
    // After it: the write went out, or failed and is owed nothing.
    void end_unawaited(uint32_t answer_code, bool written) EXCLUDES(replies_mx);
    // A valid frame now in ctx.rx_buf: counted and handed to the transport in one step, so a
    // command woken by the hand-over finds it counted, and a command waiting for an owed reply
    // registers its buffers only after that reply has been handed over and cannot receive it.
    void count_and_hand_over(int32_t handle, uint16_t code) EXCLUDES(replies_mx);
    // vexmo_get_unanswered's counts for one answer code.
    reply_ledger::unanswered_writes unanswered(uint32_t answer_code) EXCLUDES(replies_mx);
    // Whether a reply to an earlier write may still come now.
    bool owes_replies() EXCLUDES(replies_mx);

    std::atomic<bool> refused{false}; // the probes ran out without the instrument answering

    // Public like every data member: a standard layout keeps the context at the block's address.
    tarvel::checked_mutex replies_mx; // taken before the registry and the answer slots
    std::condition_variable replies_cv;
    reply_ledger replies GUARDED_BY(replies_mx);
    bool busy GUARDED_BY(replies_mx) = false; // a waited command runs: the next one waits

    int32_t pins GUARDED_BY(life_mx) = 0;
    bool released GUARDED_BY(life_mx) = false;
    conn_block *prev GUARDED_BY(life_mx) = nullptr;
    conn_block *next GUARDED_BY(life_mx) = nullptr;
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
        if (fn(ctx, pin.get()))
            return true;
    return false;
}

} // namespace mxx

#endif

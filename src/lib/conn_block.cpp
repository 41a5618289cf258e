// SPDX-License-Identifier: MIT
#include "conn_block.h"

#include <new>

#include "tarvel.h"

namespace mxx {
namespace {

// Guards every block's pins, released flag and list links. A walk holds it from asking the
// transport for an entry until the entry is pinned, and a release takes it before freeing: so
// a context the transport yields cannot be freed before the walk has pinned it.
std::mutex life_mx;
conn_block *live_head = nullptr; // blocks whose connection is not yet released

bool is_live(const void *p) {
    for (conn_block *b = live_head; b; b = b->next)
        if (b == p) return true;
    return false;
}

void unlink(conn_block *b) {
    if (b->prev) b->prev->next = b->next;
    else if (live_head == b) live_head = b->next;
    if (b->next) b->next->prev = b->prev;
    b->prev = b->next = nullptr;
}

} // namespace

conn_block *new_block() {
    auto *b = new (std::nothrow) conn_block();
    if (!b) return nullptr;
    std::lock_guard lk(life_mx);
    b->next = live_head;
    if (live_head) live_head->prev = b;
    live_head = b;
    return b;
}

void drop_unopened(conn_block *b) {
    {
        std::lock_guard lk(life_mx);
        unlink(b);
    }
    delete b;
}

void release_block(conn_block *b) {
    bool free_now;
    {
        std::lock_guard lk(life_mx);
        if (!is_live(b)) return; // released once already
        unlink(b);
        b->released = true;
        free_now = b->pins == 0;
    }
    if (free_now) delete b;
}

pinned &pinned::operator=(pinned &&o) noexcept {
    if (this != &o) {
        pinned old(std::move(*this));
        b_ = o.b_;
        o.b_ = nullptr;
    }
    return *this;
}

pinned pin_again(conn_block *b) {
    std::lock_guard lk(life_mx);
    ++b->pins;
    return pinned(b);
}

pinned::~pinned() {
    if (!b_) return;
    bool free_now;
    {
        std::lock_guard lk(life_mx);
        free_now = --b_->pins == 0 && b_->released;
    }
    if (free_now) delete b_;
}

bool next_entry(walk_pos &pos, int32_t handle, MXX_conn_ctx *&ctx, pinned &pin) {
    pin = pinned();
    if (!pos.started) {
        comm_data_cntr_init(&pos.iterator);
        pos.started = true;
    }
    std::unique_lock lk(life_mx);
    int32_t h = 0;
    void *user = nullptr;
    while (comm_get_data(&pos.iterator, &h, &user)) {
        if (h != handle || !user) continue;
        ctx = static_cast<MXX_conn_ctx *>(user);
        if (is_live(user)) {
            auto *b = block_of(ctx);
            ++b->pins;
            lk.unlock();
            pin = pinned(b);
        }
        return true;
    }
    return false;
}

} // namespace mxx

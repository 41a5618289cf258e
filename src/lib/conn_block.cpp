// SPDX-License-Identifier: MIT
// The blocks' life: the list of live blocks, pins and release.
#include "conn_block.h"

#include <new>

#include "tarvel.h"

namespace mxx {

// A walk holds it from asking the transport for an entry until the entry is pinned, and a
// release takes it before freeing: so a context the transport yields cannot be freed before the
// walk has pinned it.
tarvel::checked_mutex life_mx;

namespace {

conn_block *live_head GUARDED_BY(life_mx) = nullptr; // blocks whose connection is not yet released

bool is_live(const void *p) REQUIRES(life_mx) {
    for (conn_block *b = live_head; b; b = b->next)
        if (b == p)
            return true;
    return false;
}

void unlink(conn_block *b) REQUIRES(life_mx) {
    if (b->prev)
        b->prev->next = b->next;
    else if (live_head == b)
        live_head = b->next;
    if (b->next)
        b->next->prev = b->prev;
    b->prev = b->next = nullptr;
}

} // namespace

conn_block *new_block() {
    auto *b = new (std::nothrow) conn_block();
    if (!b)
        return nullptr;
    tarvel::checked_lock lk(life_mx);
    b->next = live_head;
    if (live_head)
        live_head->prev = b;
    live_head = b;
    return b;
}

void drop_unopened(conn_block *b) {
    {
        tarvel::checked_lock lk(life_mx);
        unlink(b);
    }
    delete b;
}

void release_block(conn_block *b) {
    bool free_now;
    {
        tarvel::checked_lock lk(life_mx);
        if (!is_live(b))
            return; // released once already
        unlink(b);
        b->released = true;
        free_now = b->pins == 0;
    }
    if (free_now)
        delete b;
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
    tarvel::checked_lock lk(life_mx);
    ++b->pins;
    return pinned(b);
}

pinned::~pinned() {
    if (!b_)
        return;
    bool free_now;
    {
        tarvel::checked_lock lk(life_mx);
        free_now = --b_->pins == 0 && b_->released;
    }
    if (free_now)
        delete b_;
}

bool next_entry(walk_pos &pos, int32_t handle, MXX_conn_ctx *&ctx, pinned &pin) {
    pin = pinned();
    if (!pos.started) {
        comm_data_cntr_init(&pos.iterator);
        pos.started = true;
    }
    conn_block *found = nullptr; // pinned under the lock, held by pin once it is dropped
    bool yielded = false;
    {
        tarvel::checked_lock lk(life_mx);
        int32_t h = 0;
        void *user = nullptr;
        while (!yielded && comm_get_data(&pos.iterator, &h, &user)) {
            if (h != handle || !user)
                continue;
            ctx = static_cast<MXX_conn_ctx *>(user);
            yielded = true;
            if (is_live(user)) {
                found = block_of(ctx);
                ++found->pins;
            }
        }
    }
    if (found)
        pin = pinned(found);
    return yielded;
}

} // namespace mxx

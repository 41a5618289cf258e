// SPDX-License-Identifier: MIT
#include "response_slots.h"

#include <cstring>

#include "tarvel.h"

namespace tarvel {

int32_t response_slots::hook(const slot_request (&req)[3]) {
    for (const slot_request &r : req)
        if (r.code != 0 && (!r.buf || r.cap <= 0))
            return COMM_ERR_CONN_STR;
    checked_lock lk(mx_);
    if (hooked_ && owner_ == std::this_thread::get_id())
        return COMM_ERR_BUSY;
    while (hooked_ && !closed_) // a loop, not a predicate: the analysis sees the lock held here
        cv_.wait(lk.native());
    if (closed_)
        return COMM_ERR_HANDLE;
    for (int i = 0; i < 3; ++i)
        slots_[i] = slot{req[i].code,
                         static_cast<uint8_t *>(req[i].buf),
                         req[i].code != 0 ? req[i].cap : 0,
                         0,
                         false,
                         {}};
    hooked_ = true;
    owner_ = std::this_thread::get_id();
    update_ready();
    return COMM_OK;
}

int32_t response_slots::unhook() {
    checked_lock lk(mx_);
    for (slot &s : slots_)
        s = slot{};
    hooked_ = false;
    owner_ = {};
    update_ready();
    cv_.notify_all();
    return COMM_OK;
}

int32_t response_slots::fill(uint32_t code, const void *frame, int32_t length, bool defer_wake) {
    if (length < 0 || (!frame && length > 0))
        return COMM_ERR_CONN_STR;
    bool stored = false;
    bool wake = false;
    {
        checked_lock lk(mx_);
        if (closed_)
            return COMM_ERR_HANDLE;
        if (code == 0 || length == 0)
            return COMM_OK;
        for (slot &s : slots_) {
            if (s.code != code || s.pending != 0 || length > s.cap)
                continue; // a frame that does not fit is dropped, never cut
            const auto *bytes = static_cast<const uint8_t *>(frame);
            if (s.lent) {
                if (s.held.empty())
                    s.held.assign(bytes, bytes + length);
                continue;
            }
            memcpy(s.buf, frame, static_cast<size_t>(length));
            s.pending = length;
            stored = true;
        }
        wake = stored && update_ready();
    }
    // Woken outside the lock: a waiter woken under it would at once block on the mutex again.
    // Inside an event call the engine may hold its own lock around this call, so the wake waits
    // for the call's end; a frame that came meanwhile is then reported in the same wake.
    if (wake && defer_wake)
        wake_owed_ = true;
    else if (wake)
        ready_.wake();
    return COMM_OK;
}

void response_slots::flush_wake() {
    if (!wake_owed_)
        return;
    wake_owed_ = false;
    ready_.wake();
}

bool response_slots::any_pending() const {
    return slots_[0].pending || slots_[1].pending || slots_[2].pending;
}

bool response_slots::update_ready() { return ready_.set(any_pending() || link_down_ || closed_); }

int32_t response_slots::wait(int32_t (&lengths)[3], std::chrono::steady_clock::time_point deadline,
                             bool may_block) {
    {
        // The caller is done with what it was lent last time.
        checked_lock lk(mx_);
        for (slot &s : slots_) {
            s.lent = false;
            if (s.held.empty())
                continue;
            memcpy(s.buf, s.held.data(), s.held.size());
            s.pending = static_cast<int32_t>(s.held.size());
            s.held.clear();
        }
        update_ready();
    }
    if (may_block)
        ready_.wait_until(deadline);
    checked_lock lk(mx_);
    const bool got = any_pending();
    for (int i = 0; i < 3; ++i) {
        lengths[i] = slots_[i].pending;
        slots_[i].lent = slots_[i].pending != 0;
        slots_[i].pending = 0;
    }
    update_ready();
    if (got)
        return COMM_OK;
    if (closed_)
        return COMM_ERR_HANDLE;
    return link_down_ ? COMM_ERR_LINK_DOWN : COMM_ERR_TIMEOUT;
}

void response_slots::set_link_down() {
    checked_lock lk(mx_);
    link_down_ = true;
    if (update_ready())
        ready_.wake();
}

void response_slots::close() {
    checked_lock lk(mx_);
    closed_ = true;
    hooked_ = false;
    for (slot &s : slots_)
        s = slot{};
    if (update_ready())
        ready_.wake();
    cv_.notify_all(); // registrations waiting for the slots
}

} // namespace tarvel

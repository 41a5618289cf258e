// SPDX-License-Identifier: MIT
// Answer buffers of one connection: up to three (code, buffer, capacity) registered by a waiting
// command, filled by the event procedure's thread.
#ifndef TARVEL_RESPONSE_SLOTS_H
#define TARVEL_RESPONSE_SLOTS_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "thread_annotations.h"
#include "wake_flag.h"

namespace tarvel {

struct slot_request {
    uint32_t code;
    void *buf;
    int32_t cap;
};

class response_slots {
public:
    // Waits while another registration holds the slots. COMM_OK, COMM_ERR_CONN_STR for bad
    // arguments, COMM_ERR_BUSY when the calling thread already holds them (it would wait for
    // itself), COMM_ERR_HANDLE once the connection is gone.
    int32_t hook(const slot_request (&req)[3]) EXCLUDES(mx_);
    int32_t unhook() EXCLUDES(mx_);
    // Copies the frame into every registered buffer for code that is free and large enough.
    // A buffer still holding an unreported frame keeps it: the first answer counts. A buffer
    // whose frame was reported stays the caller's until its next wait: a frame for it is held
    // aside meanwhile and placed there when that wait begins. defer_wake (the connection's own
    // I/O thread inside an event call) leaves the waiter's wake to flush_wake().
    int32_t fill(uint32_t code, const void *frame, int32_t length, bool defer_wake) EXCLUDES(mx_);
    // Wakes a waiter that a deferred fill owes a wake. Only the I/O thread calls it, after the
    // event call: the waiter then finds no lock of the event procedure still held.
    void flush_wake();
    // Reports and forgets the lengths of frames not yet reported (0: none). may_block false
    // (the connection's own I/O thread) returns at once: nothing could arrive meanwhile.
    int32_t wait(int32_t (&lengths)[3], std::chrono::steady_clock::time_point deadline,
                 bool may_block) EXCLUDES(mx_);

    void set_link_down() EXCLUDES(mx_);
    // The connection is gone: wakes everyone and never touches a buffer again.
    void close() EXCLUDES(mx_);

private:
    struct slot {
        uint32_t code = 0;
        uint8_t *buf = nullptr;
        int32_t cap = 0;
        int32_t pending = 0;
        bool lent = false;         // reported: the caller may be reading the buffer
        std::vector<uint8_t> held; // a frame that came while lent; empty: none
    };
    bool any_pending() const REQUIRES(mx_);
    // Brings ready_ up to date; true when sleepers are to be woken.
    bool update_ready() REQUIRES(mx_);

    checked_mutex mx_;           // a leaf: wakes happen after unlocking
    std::condition_variable cv_; // registrations waiting for the slots
    slot slots_[3] GUARDED_BY(mx_);
    bool hooked_ GUARDED_BY(mx_) = false;
    std::thread::id owner_ GUARDED_BY(mx_);
    bool link_down_ GUARDED_BY(mx_) = false;
    bool closed_ GUARDED_BY(mx_) = false;
    // Set while a frame is unreported, the link is down or the connection gone; set only under
    // mx_ (update_ready), so it never disagrees with the slots. Answer waiters sleep on it
    // rather than on cv_, and wake() is called without the lock.
    wake_flag ready_;
    bool wake_owed_ = false; // touched only by the I/O thread
};

} // namespace tarvel

#endif

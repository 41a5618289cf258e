// SPDX-License-Identifier: MIT
// One open connection: its link, its I/O thread (the only caller of its event procedure), its
// identification state and its answer buffers.
#ifndef TARVEL_CONNECTION_H
#define TARVEL_CONNECTION_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "link_ops.h"
#include "response_slots.h"
#include "tarvel.h"
#include "thread_annotations.h"

namespace tarvel {

// True on a thread of the transport (I/O or watch thread), which must not wait for itself.
bool on_transport_thread();
void mark_transport_thread();

class connection : public std::enable_shared_from_this<connection> {
public:
    connection(int32_t handle, const link_ops &ops, link_state l, comm_event_fn proc, void *user,
               int32_t read_chunk, int32_t tick_ms);
    ~connection();
    connection(const connection &) = delete;
    connection &operator=(const connection &) = delete;

    // The thread starts held back; go() lets it deliver events, abandon() ends it without any.
    void start();
    void go();
    void abandon_and_join();
    void join();

    void request_close();
    // Returns once the I/O thread has closed the link for good (released, whatever the cause).
    void wait_closed();
    void notify_unplugged();

    int32_t write(const void *bytes, int32_t length, int32_t timeout_ms);
    int32_t signal_connected();
    int32_t wait_connected(int32_t timeout_ms);
    int32_t state() const { return state_.load(); }

    int32_t handle() const { return handle_; }
    void *user_data() const { return user_; }
    const std::string &usb_syspath() const { return link_.usb_syspath; }
    // Set before the I/O thread starts and never changed: safe to read from any thread.
    link_kind kind() const { return link_.kind; }
    int32_t baud() const { return link_.baud; }
    const std::string &device() const { return link_.device; }
    response_slots &responses() { return responses_; }
    bool is_own_thread() const;
    // True while this connection's event procedure runs on the calling thread.
    bool in_event_call() const;

private:
    // What one wait of the I/O thread saw (connection_linux.cpp, connection_win32.cpp).
    struct io_ready {
        bool failed = false;  // the wait itself failed: nothing more can be waited for on the link
        bool link = false;    // the link has something for read(): data, end or an error
        bool hangup = false;  // ... and says it is gone (read what is left first)
        bool invalid = false; // the link's handle is not valid any more
    };
    void open_signals(); // throws std::bad_alloc when the platform has no more to give
    void close_signals();
    // Waits for the wake signal, the link (when with_link) or the deadline; consumes the wake.
    io_ready wait_io(std::chrono::steady_clock::time_point deadline, bool with_link);
    // After a write that moved nothing: COMM_OK to try again, or the write's error code.
    int32_t wait_writable(std::chrono::steady_clock::time_point deadline);
    void post_closing(); // wakes writers waiting for room: the link is going away

    void run();
    bool wait_for_go();
    bool deliver(int32_t event, const uint8_t *data, int32_t length);
    void link_lost();
    void close_link();
    void release();
    void wake();
    void set_state(int32_t s) EXCLUDES(mx_);
    bool enter_write(std::chrono::steady_clock::time_point deadline) EXCLUDES(write_mx_);
    void leave_write() EXCLUDES(write_mx_);

    const int32_t handle_;
    const link_ops &ops_;
    // Closed only by the I/O thread, while holding the write gate: a turn held across blocking
    // writes, not a lock, so the analysis cannot check it.
    link_state link_;
    const comm_event_fn proc_;
    void *const user_;
    const int32_t tick_ms_;
    std::vector<uint8_t> rx_;

#ifdef _WIN32
    void *wake_event_ = nullptr;    // auto-reset event: wakes the I/O thread (close, unplug)
    void *closing_event_ = nullptr; // manual-reset event, set once the link is going away
#else
    int wake_fd_ = -1;    // wakes the I/O thread: close request, unplug
    int closing_fd_ = -1; // readable once the link is going away: wakes blocked writers
#endif
    // One writer at a time, so frames never interleave; a gate rather than a timed mutex
    // because writers give up at their deadline.
    checked_mutex write_mx_; // a leaf: nothing is taken under it
    std::condition_variable write_cv_;
    bool writing_ GUARDED_BY(write_mx_) = false;
    std::atomic<bool> link_open_{true};
    std::atomic<bool> stop_{false};
    std::atomic<bool> unplugged_{false};
    std::atomic<int32_t> state_{COMM_STATE_UP};

    checked_mutex mx_;              // a leaf: nothing is taken under it
    std::condition_variable cv_;    // ident_, gone_, gate_ and state_ changes
    int ident_ GUARDED_BY(mx_) = 0; // 0 pending, 1 identified, -1 failed
    bool gone_ GUARDED_BY(mx_) = false;
    int gate_ GUARDED_BY(mx_) = 0; // 0 held, 1 go, -1 abandoned
    bool signal_in_call_ = false;  // touched only by the I/O thread

    response_slots responses_;
    std::thread thread_;
    std::thread::id thread_id_;
};

} // namespace tarvel

#endif

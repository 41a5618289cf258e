// SPDX-License-Identifier: MIT
// The connection's I/O thread and its event order, shared by every platform; the waits
// themselves are in connection_linux.cpp and connection_win32.cpp.
#include "connection.h"

#include <chrono>
#include <system_error>

#include "registry.h"

namespace tarvel {
namespace {

using clock = std::chrono::steady_clock;

thread_local bool tl_transport_thread = false;
thread_local const connection *tl_in_event = nullptr; // connection whose event call runs here

} // namespace

bool on_transport_thread() { return tl_transport_thread; }
void mark_transport_thread() { tl_transport_thread = true; }

connection::connection(int32_t handle, const link_ops &ops, link_state l, comm_event_fn proc,
                       void *user, int32_t read_chunk, int32_t tick_ms)
    : handle_(handle), ops_(ops), link_(std::move(l)), proc_(proc), user_(user), tick_ms_(tick_ms),
      rx_(static_cast<size_t>(read_chunk)) {
    open_signals(); // on failure the caller still owns the link and closes it
}

connection::~connection() {
    if (thread_.joinable())
        thread_.detach(); // unreachable in practice: every thread is joined before release
    if (link_.is_open())
        ops_.close(link_);
    close_signals();
}

void connection::start() {
    thread_ = std::thread([self = shared_from_this()] { self->run(); });
    thread_id_ = thread_.get_id();
}

void connection::go() {
    checked_lock lk(mx_);
    gate_ = 1;
    cv_.notify_all();
}

void connection::abandon_and_join() {
    {
        checked_lock lk(mx_);
        gate_ = -1;
        cv_.notify_all();
    }
    join();
}

void connection::join() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

bool connection::is_own_thread() const { return std::this_thread::get_id() == thread_id_; }

bool connection::in_event_call() const { return tl_in_event == this; }

// The waits below loop on the condition in place of a predicate lambda: the analysis sees the
// lock held in the loop, but not inside a lambda.
bool connection::wait_for_go() {
    checked_lock lk(mx_);
    while (gate_ == 0)
        cv_.wait(lk.native());
    return gate_ == 1;
}

void connection::request_close() {
    stop_ = true;
    wake();
}

void connection::wait_closed() {
    checked_lock lk(mx_);
    while (!gone_)
        cv_.wait(lk.native());
}

void connection::notify_unplugged() {
    unplugged_ = true;
    wake();
}

void connection::set_state(int32_t s) {
    checked_lock lk(mx_);
    state_ = s;
    cv_.notify_all();
}

void connection::run() {
    mark_transport_thread();
    if (!wait_for_go()) {
        close_link();
        return;
    }
    auto next_tick = clock::now() + std::chrono::milliseconds(tick_ms_);
    deliver(COMM_EV_LINK_UP, nullptr, 0);
    while (!stop_) {
        const bool with_link = link_open_;
        const io_ready r = wait_io(next_tick, with_link);
        if (r.failed) {
            link_lost(); // cannot wait on the link any more; keep ticking on the clock
            std::this_thread::sleep_until(next_tick);
        }
        if (stop_)
            break;
        if (unplugged_ && link_open_)
            link_lost();
        if (r.link && with_link && link_open_) {
            int32_t got = r.invalid
                              ? COMM_ERR_LINK_DOWN
                              : ops_.read(link_, rx_.data(), static_cast<int32_t>(rx_.size()));
            if (got > 0) {
                if (!deliver(COMM_EV_DATA, rx_.data(), got))
                    break;
                // A tick marks tick_ms of silence on the line: the engine drops a partial frame
                // on a tick, so a frame still arriving on a slow link must not be cut by one.
                next_tick = clock::now() + std::chrono::milliseconds(tick_ms_);
            } else if (got < 0 || r.hangup) {
                link_lost();
            }
        }
        if (stop_)
            break;
        const auto now = clock::now();
        if (now >= next_tick) {
            next_tick += std::chrono::milliseconds(tick_ms_);
            if (next_tick <= now) // fell behind (a slow event procedure): no burst of ticks
                next_tick = now + std::chrono::milliseconds(tick_ms_);
            deliver(COMM_EV_TICK, nullptr, 0);
        }
    }
    release();
}

// Returns false once the connection is to be released.
bool connection::deliver(int32_t event, const uint8_t *data, int32_t length) {
    signal_in_call_ = false;
    tl_in_event = this;
    int32_t result;
    try {
        result = proc_(handle_, event, data, length, user_);
    } catch (...) {
        result = -1;
    }
    tl_in_event = nullptr;
    responses_.flush_wake();
    if (signal_in_call_ || result == -1) {
        checked_lock lk(mx_);
        if (signal_in_call_ && result == 0) {
            ident_ = 1;
            if (state_ == COMM_STATE_UP)
                state_ = COMM_STATE_CONNECTED;
        } else if (ident_ != 1 || result == -1) {
            ident_ = -1;
            state_ = COMM_STATE_FAILED;
        }
        cv_.notify_all();
    }
    if (result == -1)
        stop_ = true; // closed here, so a failed identification leaks no open port
    return !stop_;
}

bool connection::enter_write(clock::time_point deadline) {
    checked_lock lk(write_mx_);
    while (writing_)
        if (write_cv_.wait_until(lk.native(), deadline) == std::cv_status::timeout && writing_)
            return false;
    writing_ = true;
    return true;
}

void connection::leave_write() {
    checked_lock lk(write_mx_);
    writing_ = false;
    write_cv_.notify_one();
}

void connection::close_link() {
    if (!link_open_.exchange(false))
        return;
    post_closing(); // a writer waiting for room gives up at once
    {
        checked_lock lk(write_mx_);
        while (writing_)
            write_cv_.wait(lk.native());
        writing_ = true;
    }
    ops_.close(link_);
    leave_write();
}

void connection::link_lost() {
    if (!link_open_)
        return;
    close_link();
    set_state(COMM_STATE_DOWN);
    responses_.set_link_down();
    deliver(COMM_EV_LINK_DOWN, nullptr, 0);
}

void connection::release() {
    // Closed before the handle goes: a host told the handle is unknown may reopen the port at once.
    close_link();
    registry::remove(handle_); // from here on the connection is not yielded or found
    {
        checked_lock lk(mx_);
        state_ = COMM_STATE_CLOSING;
        gone_ = true;
        cv_.notify_all();
    }
    responses_.close();
    tl_in_event = this;
    try {
        proc_(handle_, COMM_EV_RELEASED, nullptr, 0, user_);
    } catch (...) {
    }
    tl_in_event = nullptr;
    state_ = COMM_STATE_UNKNOWN;
    registry::thread_done(shared_from_this());
}

int32_t connection::write(const void *bytes, int32_t length, int32_t timeout_ms) {
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    if (!enter_write(deadline))
        return COMM_ERR_TIMEOUT;
    int32_t rc = link_open_ ? COMM_OK : COMM_ERR_LINK_DOWN;
    auto p = static_cast<const uint8_t *>(bytes);
    while (rc == COMM_OK && length > 0) {
        int32_t n = ops_.write(link_, p, length);
        if (n < 0) {
            rc = n;
            break;
        }
        p += n;
        length -= n;
        if (length == 0 || n > 0)
            continue;
        rc = wait_writable(deadline);
    }
    leave_write();
    return rc;
}

int32_t connection::signal_connected() {
    if (tl_in_event == this) {
        signal_in_call_ = true; // takes effect with the event procedure's result
        return COMM_OK;
    }
    checked_lock lk(mx_);
    if (gone_)
        return COMM_ERR_HANDLE;
    if (ident_ == 0) {
        ident_ = 1;
        if (state_ == COMM_STATE_UP)
            state_ = COMM_STATE_CONNECTED;
    }
    cv_.notify_all();
    return COMM_OK;
}

int32_t connection::wait_connected(int32_t timeout_ms) {
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    checked_lock lk(mx_);
    if (!is_own_thread()) // the own I/O thread would wait for itself
        while (ident_ == 0 && !gone_ && state_ != COMM_STATE_DOWN)
            if (cv_.wait_until(lk.native(), deadline) == std::cv_status::timeout)
                break;
    if (gone_ || ident_ == -1 || state_ == COMM_STATE_DOWN)
        return COMM_ERR_LINK_DOWN;
    return ident_ == 1 ? COMM_OK : COMM_ERR_TIMEOUT;
}

} // namespace tarvel

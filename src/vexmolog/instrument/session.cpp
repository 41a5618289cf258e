// SPDX-License-Identifier: MIT
#include "session.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "conn_target.h"
#include "messages.h"
#include "exit_codes.h"
#include "vexmoint.h"

namespace vexmo {

namespace {

// Bounds both the buffer handed to the library and the loop that reads it back, so entries past
// the 32nd are never listed.
constexpr int list_slots = 32;
// Tries of a command that got no answer: a late answer costs one more, a lost one two.
constexpr int command_tries = 3;

} // namespace

std::vector<std::string> usb_instruments(int32_t &result) {
    std::vector<char> entries(size_t{list_slots} * MXX_CONN_STRING_SIZE, '\0');
    int32_t count = 0;
    result =
        logged("list USB instruments", vexmo_list_usb_devices(entries.data(), list_slots, &count));
    std::vector<std::string> out;
    // The second test keeps a count above 32 from reading past the buffer, and strnlen stops at
    // the slot's end when an entry fills it without a terminator.
    for (int32_t i = 0; i < count && i < list_slots; ++i)
        out.emplace_back(&entries[size_t(i) * MXX_CONN_STRING_SIZE],
                         strnlen(&entries[size_t(i) * MXX_CONN_STRING_SIZE], MXX_CONN_STRING_SIZE));
    return out;
}

// The library keeps this object's address for its callback, so the object must not move while the
// library runs.
library_scope::library_scope() { started_ = MXX_init(nullptr, on_usb_event, this) == 0; }

library_scope::~library_scope() {
    if (started_)
        MXX_shut();
}

// Counts arrivals instead of setting a flag. The count rises under the mutex, so a waiter that has
// just compared it cannot miss the wake-up; notifying after the lock is dropped spares that waiter
// a second block.
void library_scope::on_usb_event(int32_t event, const char *, void *user) {
    if (event != VEXMO_USB_ARRIVED)
        return;
    auto *self = static_cast<library_scope *>(user);
    {
        tarvel::checked_lock lock(self->mx_);
        ++self->arrivals_;
    }
    self->cv_.notify_all();
}

// An arrival between two calls makes the next call return at once, and several count as one: with
// arrivals_ 5 and seen_ 3 it returns true and sets seen_ to 5, and the call after that waits
// again.
bool library_scope::wait_for_arrival(int ms) {
    tarvel::checked_lock lock(mx_);
    // A fixed end time, so that spurious wake-ups do not lengthen the wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // A loop, not a predicate: the analysis sees the lock held here but not inside a lambda.
    while (arrivals_ == seen_)
        if (cv_.wait_until(lock.native(), until) == std::cv_status::timeout)
            break;
    bool came = arrivals_ != seen_;
    seen_ = arrivals_;
    return came;
}

std::string read_serial(int32_t handle, int32_t *result) {
    char text[M17_SERIAL_TEXT_SIZE] = {};
    // Starting at "no answer" lets the first try through the loop's test; any other result,
    // success or failure, ends the loop.
    int32_t r = VEXMO_NO_ANSWER;
    for (int i = 0; i < command_tries && r == VEXMO_NO_ANSWER; ++i)
        r = logged("read serial number", vexmo_get_serial(handle, text));
    if (result)
        *result = r;
    return r == 0 ? std::string(text, strnlen(text, sizeof text)) : std::string();
}

int session::open(const std::string &typed_conn, library_scope *lib,
                  std::unique_ptr<session> &out) {
    if (lib && !lib->started()) {
        error("the transport did not start");
        return exit_connect;
    }
    std::string conn;
    if (typed_conn.empty()) {
        int32_t r = 0;
        auto found = usb_instruments(r);
        if (found.empty()) {
            error("no instrument found on USB: plug it in and switch it on, or name its link "
                  "with -c (see vexmo --help)");
            return exit_no_instrument;
        }
        conn = found.front();
    } else {
        std::string why;
        if (!resolve_conn(typed_conn, conn, why)) {
            error(why);
            return exit_usage;
        }
    }
    int32_t handle = -1;
    if (logged("connect " + conn, vexmo_connect(conn.c_str(), &handle, connect_timeout_ms)) != 0) {
        // Taken before the link is described, so that no later library call can replace the cause.
        int32_t cause = vexmo_last_error();
        // What the transport knows of the link it could not make.
        vexmo_link_info link{};
        link.size = int32_t(sizeof link);
        const bool described = vexmo_describe_link(conn.c_str(), &link) == 0;
        std::string text = "cannot connect to " + conn + ": " + explain(cause);
        if (cause == VEXMO_LINK_ERR_BUSY && described) {
            std::string holder = device_holder(link.device);
            if (!holder.empty())
                text += " (held by " + holder + ")";
        }
        error(text);
        // On a USB or serial link no such device means no instrument; over TCP or Bluetooth
        // it is a host or port that does not answer, a failed connection.
        const bool device_link =
            described && (link.kind == VEXMO_LINK_KIND_USB || link.kind == VEXMO_LINK_KIND_SERIAL);
        if (cause == VEXMO_LINK_ERR_CONN_STRING || cause == VEXMO_LINK_ERR_TOO_LONG)
            return exit_usage; // as a shorthand that makes no link
        return cause == VEXMO_LINK_ERR_NO_DEVICE && device_link ? exit_no_instrument : exit_connect;
    }
    // A failed adopt leaves the handle open, so it is closed here. adopt builds the session
    // without a library scope, so lib_ is set afterwards; without it pause would sleep through USB
    // arrivals.
    int rc = adopt(handle, conn, out);
    if (rc != exit_ok)
        logged("disconnect", vexmo_disconnect(handle));
    else
        out->lib_ = lib;
    return rc;
}

vexmo_link_info session::link_of(int32_t handle) {
    vexmo_link_info info{};
    info.size = int32_t(sizeof info);
    if (handle < 0 || vexmo_get_link_info(handle, &info) != 0) {
        // Starts afresh, so nothing a failed call half filled in remains. With kind -1, reconnect
        // treats the link as not USB and tries only the old connection string.
        info = vexmo_link_info{};
        info.size = int32_t(sizeof info);
        info.kind = -1;
    }
    return info;
}

int session::adopt(int32_t handle, const std::string &conn, std::unique_ptr<session> &out) {
    out.reset(new session(nullptr, conn, handle, true));
    int32_t r = 0;
    out->serial_ = read_serial(handle, &r);
    if (r != 0) {
        error("cannot read the serial number: " + explain(r));
        // The session already owns the handle, so it must let go before it is destroyed, or its
        // destructor would close the caller's connection.
        out->release();
        out.reset();
        return exit_command;
    }
    return exit_ok;
}

std::unique_ptr<session> session::borrow(int32_t handle) {
    return std::unique_ptr<session>(new session(nullptr, std::string(), handle, false));
}

int session::lend(int32_t handle, const std::string &conn, std::unique_ptr<session> &out) {
    out.reset(new session(nullptr, conn, handle, false));
    int32_t r = 0;
    out->serial_ = read_serial(handle, &r);
    if (r != 0) {
        error("cannot read the serial number: " + explain(r));
        // No release is needed here: the session was built as not owning the handle, so its
        // destructor leaves it open.
        out.reset();
        return exit_command;
    }
    return exit_ok;
}

int32_t session::release() {
    int32_t h = handle_;
    handle_ = -1;
    return h;
}

session::~session() {
    if (handle_ >= 0 && owned_)
        logged("disconnect", vexmo_disconnect(handle_));
}

bool session::try_connect(const std::string &conn) {
    int32_t handle = -1;
    if (logged("connect " + conn, vexmo_connect(conn.c_str(), &handle, connect_timeout_ms)) != 0)
        return false;
    // A failed read gives an empty string, which does not match the known serial number, so an
    // instrument that cannot be identified is let go like a wrong one. Members change only after
    // the match, which keeps conn_ usable for the next try.
    if (read_serial(handle) != serial_) {
        logged("disconnect", vexmo_disconnect(handle));
        return false;
    }
    conn_ = conn;
    handle_ = handle;
    link_ = link_of(handle);
    return true;
}

// Without a handle the link counts as lost whatever the result; with one, a result of 0 never
// does. Three errors settle it alone, and any other, a missing answer included, is decided by the
// connection's state.
bool session::link_lost(int32_t result) const {
    if (result == 0 || handle_ < 0)
        return handle_ < 0;
    if (result == VEXMO_LINK_ERR_HANDLE || result == VEXMO_LINK_ERR_DOWN ||
        result == VEXMO_LINK_ERR_IO)
        return true;
    int32_t state = MXX_get_conn_state_id(handle_);
    return state == VEXMO_LINK_UNKNOWN || state == VEXMO_LINK_DOWN;
}

// Only missing answers on a live link use up tries, and a reconnect does not reset them: two
// missing answers, a lost link and one more missing answer end the run at the third. Without a
// handle, call is skipped and reconnecting comes first.
int32_t session::run(const std::function<int32_t(int32_t handle)> &call, int wait_s) {
    int unanswered_tries = 0;
    for (;;) {
        int32_t result = handle_ >= 0 ? call(handle_) : VEXMO_LINK_ERR_HANDLE;
        if (link_lost(result)) {
            if (!reconnect(wait_s))
                return result;
        } else if (result != VEXMO_NO_ANSWER || ++unanswered_tries >= command_tries) {
            return result;
        }
    }
}

int64_t session::unanswered(uint16_t command_code) const {
    int32_t left = 0, given_up = 0;
    if (handle_ < 0 || vexmo_get_unanswered(handle_, command_code, &left, &given_up) != 0)
        return 0;
    return left;
}

// With a library scope, a cancel is noticed only once the wait ends; without one, sleeping in 50
// ms steps notices it within about one step.
bool session::pause(int ms) {
    if (lib_)
        lib_->wait_for_arrival(ms);
    else
        for (int waited = 0; waited < ms && !cancelled(); waited += 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return !cancelled();
}

bool session::reconnect(int wait_s) {
    if (!owned_)
        return false;
    if (handle_ >= 0)
        logged("disconnect", vexmo_disconnect(handle_));
    // Cleared even when no wait follows, so that neither the destructor nor a later run uses the
    // closed handle.
    handle_ = -1;
    if (wait_s <= 0 || cancelled())
        return false;
    note("lost the instrument " + serial_ + " (unplugged?); waiting up to " +
         std::to_string(wait_s) + " s for it to come back");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait_s);
    const bool usb = link_.kind == VEXMO_LINK_KIND_USB;
    while (std::chrono::steady_clock::now() < deadline && !cancelled()) {
        // A replugged USB instrument may come back under another connection string, so every
        // listed one is tried and the serial number decides.
        if (usb) {
            int32_t r = 0;
            for (const auto &c : usb_instruments(r))
                if (try_connect(c))
                    break;
        } else {
            try_connect(conn_);
        }
        if (handle_ >= 0) {
            note("the instrument " + serial_ + " is back on " + conn_ + "; going on");
            return true;
        }
        if (!pause(1000))
            break;
    }
    return false;
}

} // namespace vexmo

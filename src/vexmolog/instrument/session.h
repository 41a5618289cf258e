// SPDX-License-Identifier: MIT
// The library's lifetime, the connection to one instrument, and finding it again after it was
// unplugged.
#ifndef VEXMO_SESSION_H
#define VEXMO_SESSION_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "thread_annotations.h"
#include "vexmoint.h"

namespace vexmo {

// Starts the library with a USB watch for the whole run and stops it at the end.
class library_scope {
public:
    library_scope();
    ~library_scope();
    library_scope(const library_scope &) = delete;
    library_scope &operator=(const library_scope &) = delete;

    bool started() const { return started_; }
    // Waits up to ms for a USB arrival; true when one came since the last call.
    bool wait_for_arrival(int ms);

private:
    static void on_usb_event(int32_t event, const char *conn, void *user);
    bool started_ = false;
    tarvel::checked_mutex mx_;
    std::condition_variable cv_;
    uint64_t arrivals_ GUARDED_BY(mx_) = 0;
    uint64_t seen_ GUARDED_BY(mx_) = 0;
};

class session {
public:
    // Connects to typed_conn (a connection string or a shorthand, see resolve_conn), or to the
    // first USB instrument when it is empty. lib: the program's library and USB watch, whose
    // arrivals cut a wait for a lost instrument short; null when the caller started the library
    // itself. On failure the cause has been said and the exit code is returned; 0 with out set
    // on success.
    static int open(const std::string &typed_conn, library_scope *lib,
                    std::unique_ptr<session> &out);
    // Takes over handle, a connection the caller opened to conn, and reads the serial number;
    // the session closes it from then on. On failure the cause has been said, the exit code is
    // returned and handle is left open, the caller's still.
    static int adopt(int32_t handle, const std::string &conn, std::unique_ptr<session> &out);
    // A session on the caller's handle that never closes it and never connects again.
    static std::unique_ptr<session> borrow(int32_t handle);
    // borrow, with conn (the string the caller connected to) and the serial number read. On
    // failure the cause has been said and the exit code is returned.
    static int lend(int32_t handle, const std::string &conn, std::unique_ptr<session> &out);
    ~session();

    // Set non-zero from any thread or a signal handler: a wait for a lost instrument ends.
    void watch_cancel(const volatile int32_t *cancel) { cancel_ = cancel; }
    // Set by another thread or a signal handler: read as an atomic, the flag's one safe form.
    bool cancelled() const { return cancel_ && __atomic_load_n(cancel_, __ATOMIC_RELAXED) != 0; }

    // The connection's handle now (-1 after a lost link), which the session no longer closes.
    int32_t release();

    int32_t handle() const { return handle_; }
    const std::string &conn() const { return conn_; }
    const std::string &serial() const { return serial_; }
    // What the transport told of the link when it was connected (again): its kind, the speed a
    // serial port was opened at, its device. kind is -1 when the transport could not tell.
    const vexmo_link_info &link() const { return link_; }

    // After a lost link: says so, then waits up to wait_s seconds for an instrument with the
    // same serial number, on the same link or (USB) any port. True once connected again.
    bool reconnect(int wait_s);

    // True when result (or the connection's state after it) says the link is gone.
    bool link_lost(int32_t result) const;

    // Runs call with the connection's handle; when the link was lost meanwhile and the
    // instrument comes back within wait_s, runs it again, and when no answer came in time, runs
    // it again a few times (the library first waits out the late answers of the try before).
    // call must ask the same each time. call's last result.
    int32_t run(const std::function<int32_t(int32_t handle)> &call, int wait_s);

    // Writes of command_code on this connection whose answer missed the command that made
    // them (the library's count; see vexmo_get_unanswered); 0 when it cannot be had.
    int64_t unanswered(uint16_t command_code) const;

private:
    session(library_scope *lib, std::string conn, int32_t handle, bool owned)
        : lib_(lib), conn_(std::move(conn)), handle_(handle), owned_(owned),
          link_(link_of(handle)) {}
    static vexmo_link_info link_of(int32_t handle);
    bool try_connect(const std::string &conn);
    // Up to ms, less when a USB instrument arrives; false when cancelled.
    bool pause(int ms);
    library_scope *lib_;
    std::string conn_;
    int32_t handle_ = -1;
    bool owned_;
    vexmo_link_info link_;
    std::string serial_;
    const volatile int32_t *cancel_ = nullptr;
};

// Command codes whose answers vexmo checks against late ones.
inline constexpr uint16_t entry_list_code = 8204;
inline constexpr uint16_t file_read_code = 8211;

// Connect time-out: identification included, and the TCP or Bluetooth link's own opening.
inline constexpr int32_t connect_timeout_ms = 5000;

// The connection strings of the USB instruments attached now; the library's result in result.
std::vector<std::string> usb_instruments(int32_t &result);

// The serial number read from a fresh connection, asked again after a time-out; empty on
// failure (result in *result).
std::string read_serial(int32_t handle, int32_t *result = nullptr);

// "pid 1234 (name)" of a process holding device (a node the transport named); empty when
// unknown or when device is empty.
std::string device_holder(const std::string &device);

} // namespace vexmo

#endif

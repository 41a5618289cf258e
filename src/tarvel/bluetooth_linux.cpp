// SPDX-License-Identifier: MIT
// Bluetooth: RFCOMM links through the kernel's socket interface; adapter presence, pairing and
// discovery through BlueZ's D-Bus interface.
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "api_guard.h"
#include "bluetooth.h"
#include "bluetooth_rfcomm.h"
#include "bluez_dbus.h"
#include "connection.h"
#include "link_ops.h"
#include "tarvel.h"
#include "thread_annotations.h"

namespace tarvel {
namespace {

// Runs Bluetooth links and one background discovery at a time for the C interface. Opening a link
// pairs first when the parameters ask for it, then connects over RFCOMM under the same deadline. A
// discovery runs on its own thread, which passes devices to the caller's callback and leaves its
// count and result in a shared struct guarded by one mutex. Cancelling writes to an eventfd that
// the thread polls; waiting sleeps on a condition variable until the thread marks itself done. A
// finished thread stays joinable until the next start or until shutdown joins it.
constexpr auto discovery_time = std::chrono::seconds(10);

// One deadline covers both steps: with a timeout of 5000 ms, a pairing that takes 3000 ms leaves
// 2000 ms for the connect. A failed pairing returns before any socket is opened.
int32_t bt_open(const conn_params &p, link_state &l) {
    const auto deadline = bt_clock::now() + std::chrono::milliseconds(p.timeout_ms);
    if (p.bt_auth) {
        int32_t rc = bluez_pair(p.bt_address, deadline);
        if (rc != COMM_OK)
            return rc;
    }
    return rfcomm_connect(p, deadline, l.fd);
}

struct discovery {
    checked_mutex mx; // a leaf: the found callback runs without it
    std::condition_variable cv;
    std::thread thread GUARDED_BY(mx);
    // Readable while a cancel is pending: wakes the discovery at once.
    int cancel_fd GUARDED_BY(mx) = -1;
    // Starts true, so the first start is not refused as busy and a wait before any discovery
    // returns at once with COMM_OK and a count of 0.
    bool done GUARDED_BY(mx) = true;
    bool cancel GUARDED_BY(mx) = false;
    int32_t found GUARDED_BY(mx) = 0;
    int32_t result GUARDED_BY(mx) = COMM_OK;

    // The flag stops further reports, while the write makes the descriptor readable and ends the
    // thread's poll. Before the first discovery there is no descriptor and the flag alone is set.
    void request_cancel() REQUIRES(mx) {
        cancel = true;
        if (cancel_fd >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(cancel_fd, &one, sizeof one);
        }
    }
};

// Allocated once and never destroyed: destroying a std::thread that is still joinable at exit
// would terminate the process.
discovery &disc() {
    static discovery *d = new discovery;
    return *d;
}

// Thread body. The descriptor comes as an argument, so the thread can poll it without holding the
// mutex.
void discover(comm_bt_found_fn fn, uint32_t device_class, void *user, int cancel_fd) {
    mark_transport_thread();
    discovery &d = disc();
    // Stays in force when an exception other than bad_alloc ends the discovery, as the last
    // handler sets nothing.
    int32_t result = COMM_ERR_IO;
    try {
        result = bluez_discover(device_class, bt_clock::now() + discovery_time, cancel_fd,
                                [&](const bluez_found &f) {
                                    {
                                        checked_lock lk(d.mx);
                                        if (d.cancel)
                                            return;
                                    }
                                    fn(f.address.c_str(), f.name.c_str(), f.device_class, user);
                                    checked_lock lk(d.mx);
                                    // Counted after the callback returns, so a wait called from
                                    // inside the callback does not yet include the device being
                                    // reported.
                                    ++d.found;
                                });
    } catch (const std::bad_alloc &) {
        result = COMM_ERR_NO_MEMORY;
    } catch (...) {
    }
    checked_lock lk(d.mx);
    d.result = result;
    // Set under the same lock as the result, so whoever sees done also sees the final result and
    // count.
    d.done = true;
    d.cv.notify_all();
}

} // namespace

const link_ops bluetooth_link_ops = {"bluetooth",  bt_open,    link_read,
                                     socket_write, link_close, link_wait_writable};

// The thread object is moved out under the lock but joined outside it, because the thread needs
// the mutex to store its result. A second call finds nothing joinable and returns.
void bt_discovery_stop() {
    discovery &d = disc();
    std::thread t;
    {
        checked_lock lk(d.mx);
        d.request_cancel();
        t.swap(d.thread);
    }
    if (t.joinable())
        t.join();
}

} // namespace tarvel

using namespace tarvel;

extern "C" {

TARVEL_API int32_t comm_bt_is_available(void) {
    return guarded([] { return bluez_adapter_ready() ? 1 : 0; });
}

TARVEL_API int32_t comm_bt_discover(comm_bt_found_fn fn, uint32_t device_class, void *user) {
    return guarded([&]() -> int32_t {
        if (!fn || device_class > 0xFFFFFF)
            return COMM_ERR_CONN_STR;
        discovery &d = disc();
        {
            checked_lock lk(d.mx);
            if (!d.done)
                return COMM_ERR_BUSY;
        }
        if (!bluez_adapter_ready()) // a bus round trip: not under the lock
            return COMM_ERR_UNSUPPORTED;
        checked_lock lk(d.mx);
        // Checked again because the lock was released during the adapter query, when another
        // caller may have started a discovery.
        if (!d.done)
            return COMM_ERR_BUSY;
        if (d.thread.joinable())
            d.thread.join(); // finished: joins at once
        // Created on first use and then kept for later discoveries.
        if (d.cancel_fd < 0)
            d.cancel_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (d.cancel_fd < 0)
            return COMM_ERR_NO_MEMORY;
        uint64_t pending = 0;
        // Drains a cancel left from an earlier run, which would otherwise end the new discovery at
        // once. The descriptor is non-blocking, so reading a zero counter returns immediately.
        [[maybe_unused]] ssize_t n = ::read(d.cancel_fd, &pending, sizeof pending);
        d.done = false;
        d.cancel = false;
        d.found = 0;
        d.result = COMM_OK;
        try {
            d.thread = std::thread(discover, fn, device_class, user, d.cancel_fd);
        } catch (...) {
            // Without this, every later start would be refused as busy, since no thread exists to
            // set it.
            d.done = true;
            return COMM_ERR_NO_MEMORY;
        }
        return COMM_OK;
    });
}

TARVEL_API int32_t comm_bt_discover_cancel(void) {
    discovery &d = disc();
    checked_lock lk(d.mx);
    if (!d.done)
        d.request_cancel(); // the discovery stops soon; no more devices are reported
    return COMM_OK;
}

TARVEL_API int32_t comm_bt_discover_wait(int32_t timeout_ms, int32_t *found_count) {
    return guarded([&]() -> int32_t {
        discovery &d = disc();
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
        checked_lock lk(d.mx);
        // Inside the found callback this is the discovery thread itself, and waiting would block
        // the very thread that has to set done. It skips the wait and returns the count so far
        // with COMM_ERR_TIMEOUT.
        if (d.thread.get_id() != std::this_thread::get_id())
            while (!d.done) // a loop, not a predicate: the analysis sees the lock held here
                if (d.cv.wait_until(lk.native(), deadline) == std::cv_status::timeout)
                    break;
        if (found_count)
            *found_count = d.found;
        // Tests done again rather than trusting the wait status, so a discovery that finishes just
        // as the time runs out still gives its result.
        return d.done ? d.result : COMM_ERR_TIMEOUT;
    });
}

} // extern "C"

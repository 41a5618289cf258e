// SPDX-License-Identifier: MIT
// comm_usb_register and comm_usb_deregister: the host's callback and the life of the device
// watch, the same on every platform; the watch itself is in usb_watch_<platform>.cpp.
#include "api_guard.h"
#include "connection.h"
#include "tarvel.h"
#include "thread_annotations.h"
#include "usb.h"
#include "usb_watch.h"

namespace tarvel {
namespace {

struct watch {
    checked_mutex mx;
    comm_usb_event_fn fn GUARDED_BY(mx) = nullptr;
    void *user GUARDED_BY(mx) = nullptr;
    usb_watcher *running GUARDED_BY(mx) = nullptr;
};

thread_local bool tl_watch_thread = false;

// Never destroyed: the watch thread may outlive static destruction when a host skips comm_shut.
watch &w() {
    static watch *s = new watch;
    return *s;
}

} // namespace

void mark_usb_watch_thread() {
    mark_transport_thread();
    tl_watch_thread = true;
}

void usb_report(int32_t event, const std::string &entry) {
    comm_usb_event_fn fn;
    void *user;
    {
        checked_lock lk(w().mx);
        fn = w().fn;
        user = w().user;
    }
    if (fn)
        fn(event, entry.c_str(), user);
}

void usb_watch_stop() {
    watch &s = w();
    usb_watcher *running;
    {
        checked_lock lk(s.mx);
        running = s.running;
        s.running = nullptr;
        s.fn = nullptr;
        s.user = nullptr;
    }
    if (running)
        usb_watcher_stop(running);
}

} // namespace tarvel

using namespace tarvel;

extern "C" {

TARVEL_API int32_t comm_usb_register(comm_usb_event_fn fn, void *user) {
    return guarded([&]() -> int32_t {
        watch &s = w();
        checked_lock lk(s.mx);
        s.fn = fn;
        s.user = user;
        if (s.running) { // already watching: only the callback changes
            if (fn)
                usb_watcher_seed(*s.running);
            return COMM_OK;
        }
        const int32_t rc = usb_watcher_start(fn != nullptr, s.running);
        if (rc != COMM_OK) {
            s.running = nullptr;
            s.fn = nullptr;
            s.user = nullptr;
        }
        return rc;
    });
}

TARVEL_API int32_t comm_usb_deregister(void) {
    return guarded([]() -> int32_t {
        if (tl_watch_thread)
            return COMM_ERR_BUSY; // the watch cannot wait for its own thread
        usb_watch_stop();
        return COMM_OK;
    });
}

} // extern "C"

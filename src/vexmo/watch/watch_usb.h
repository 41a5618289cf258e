// SPDX-License-Identifier: MIT
// The library with its USB watch for vexmo watch: which USB instruments are attached, which were
// removed, and a wake-up for the watch's loop on every USB event or finished download.
#ifndef VEXMO_WATCH_USB_H
#define VEXMO_WATCH_USB_H

#include <condition_variable>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "thread_annotations.h"
#include "watch_plan.h"

namespace vexmo {

class watch_usb {
public:
    // Starts the library (MXX_init) with this object's USB callback.
    watch_usb();
    ~watch_usb();
    watch_usb(const watch_usb &) = delete;
    watch_usb &operator=(const watch_usb &) = delete;

    bool started() const { return started_; }
    // False when the transport runs without its USB watch: arrivals are then found by polling.
    bool watching() const { return watching_; }
    // The USB instruments attached now, each with its events counted before the list was read:
    // an event that comes meanwhile is seen by the next call.
    std::vector<usb_link> attached();
    // What happened to conn since the start.
    usb_link_events events(const std::string &conn);
    // Wakes wait().
    void wake();
    // Waits up to ms or until an event or wake() since the last call.
    void wait(int ms);

private:
    static void on_usb_event(int32_t event, const char *conn, void *user);
    bool started_ = false, watching_ = false;
    tarvel::checked_mutex mx_;
    std::condition_variable cv_;
    uint64_t events_ GUARDED_BY(mx_) = 0;
    uint64_t seen_ GUARDED_BY(mx_) = 0;
    std::map<std::string, usb_link_events> events_of_ GUARDED_BY(mx_); // by link_key
};

} // namespace vexmo

#endif

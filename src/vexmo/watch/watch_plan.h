// SPDX-License-Identifier: MIT
// When vexmo watch downloads a USB instrument, whatever the order in which the library's events
// and the list reads come: once per arrival at its link (its connection string, which names the
// port), and again after every removal, once the download running on the link, if any, ends.
// Pure bookkeeping, no I/O, so every order can be tried.
#ifndef VEXMO_WATCH_PLAN_H
#define VEXMO_WATCH_PLAN_H

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vexmo {

// The library's events on one link since the start.
struct usb_link_events {
    uint64_t removals = 0, arrivals = 0;
    bool operator==(const usb_link_events &) const = default;
};

struct usb_link {
    std::string conn;
    usb_link_events events; // counted before the list that holds the link was read
};

class watch_plan {
public:
    using clock_type = std::chrono::steady_clock;
    // A link that cannot be connected to is tried this many times, this far apart, then only
    // when an instrument arrives at it again.
    static constexpr int connect_tries = 3;
    static constexpr auto connect_pause = std::chrono::seconds(1);

    // The links of attached to download now. running: the links whose download has not ended,
    // with their events when it started.
    std::vector<std::string> due(const std::vector<usb_link> &attached,
                                 const std::vector<usb_link> &running, clock_type::time_point now);
    // The download that started on conn at the events at_start has ended; connected: it reached
    // the instrument. False while it is to be tried again (a device just added may not be ready,
    // its permissions still being set), true when this is the link's outcome.
    bool ended(const std::string &conn, const usb_link_events &at_start, bool connected,
               clock_type::time_point now);

private:
    struct last_download {
        usb_link_events at_start;
        bool connected = false;
        int failures = 0; // connections that failed in a row at this arrival
        clock_type::time_point next_try{};
    };
    std::map<std::string, last_download> links_;
};

} // namespace vexmo

#endif

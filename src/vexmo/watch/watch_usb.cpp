// SPDX-License-Identifier: MIT
#include "watch_usb.h"

#include <chrono>
#include <cstring>

#include "conn_target.h"
#include "vexmoint.h"

namespace vexmo {

namespace {

constexpr int list_slots = 32;

// The library's events may name a USB link with another of the prefixes its list uses for the
// same product (USBS for USBF): the port and the product id name it.
std::string link_key(const std::string &conn) { return is_usb_conn(conn) ? conn.substr(4) : conn; }

} // namespace

watch_usb::watch_usb() {
    int32_t r = MXX_init(nullptr, on_usb_event, this);
    started_ = r == 0 || r == VEXMO_LINK_ERR_NO_MEMORY || r == VEXMO_LINK_ERR_IO;
    watching_ = r == 0;
}

watch_usb::~watch_usb() {
    if (started_)
        MXX_shut();
}

std::vector<usb_link> watch_usb::attached() {
    std::map<std::string, usb_link_events> before;
    {
        tarvel::checked_lock lock(mx_);
        before = events_of_;
    }
    std::vector<char> entries(size_t{list_slots} * MXX_CONN_STRING_SIZE, '\0');
    int32_t count = 0;
    std::vector<usb_link> out;
    if (vexmo_list_usb_devices(entries.data(), list_slots, &count) != 0)
        return out;
    for (int32_t i = 0; i < count && i < list_slots; ++i) {
        std::string conn(&entries[size_t(i) * MXX_CONN_STRING_SIZE],
                         strnlen(&entries[size_t(i) * MXX_CONN_STRING_SIZE], MXX_CONN_STRING_SIZE));
        auto it = before.find(link_key(conn));
        out.push_back({conn, it == before.end() ? usb_link_events{} : it->second});
    }
    return out;
}

usb_link_events watch_usb::events(const std::string &conn) {
    tarvel::checked_lock lock(mx_);
    auto it = events_of_.find(link_key(conn));
    return it == events_of_.end() ? usb_link_events{} : it->second;
}

void watch_usb::on_usb_event(int32_t event, const char *conn, void *user) {
    auto *self = static_cast<watch_usb *>(user);
    {
        tarvel::checked_lock lock(self->mx_);
        if (event == VEXMO_USB_REMOVED && conn)
            ++self->events_of_[link_key(conn)].removals;
        else if (event == VEXMO_USB_ARRIVED && conn)
            ++self->events_of_[link_key(conn)].arrivals;
        ++self->events_;
    }
    self->cv_.notify_all();
}

void watch_usb::wake() {
    {
        tarvel::checked_lock lock(mx_);
        ++events_;
    }
    cv_.notify_all();
}

void watch_usb::wait(int ms) {
    tarvel::checked_lock lock(mx_);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // A loop, not a predicate: the analysis sees the lock held here but not inside a lambda.
    while (events_ == seen_)
        if (cv_.wait_until(lock.native(), until) == std::cv_status::timeout)
            break;
    seen_ = events_;
}

} // namespace vexmo

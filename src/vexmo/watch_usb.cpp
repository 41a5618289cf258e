// SPDX-License-Identifier: MIT
#include "watch_usb.h"

#include <chrono>
#include <cstring>

#include "vexmoint.h"

namespace vexmo {

namespace {

// Starts the library with a USB callback and turns its events into removal counts and wake-ups.
// The callback and wake() raise events_ under the mutex and then notify; wait() sleeps while
// events_ equals seen_ and afterwards sets them equal. An event that comes between two waits
// therefore ends the next one at once instead of being lost.
constexpr int list_slots = 32;

} // namespace

watch_usb::watch_usb() {
    int32_t r = MXX_init(nullptr, on_usb_event, this);
    // These two errors still count as started, so the destructor shuts the library down, but
    // watching_ stays false.
    started_ = r == 0 || r == VEXMO_LINK_ERR_NO_MEMORY || r == VEXMO_LINK_ERR_IO;
    watching_ = r == 0;
}

watch_usb::~watch_usb() {
    if (started_)
        MXX_shut();
}

std::vector<std::string> watch_usb::attached() const {
    std::vector<char> entries(size_t{list_slots} * MXX_CONN_STRING_SIZE, '\0');
    int32_t count = 0;
    std::vector<std::string> out;
    if (vexmo_list_usb_devices(entries.data(), list_slots, &count) != 0)
        return out;
    // count is held to the buffer's slots, and strnlen stops at a slot's end even without a
    // terminator.
    for (int32_t i = 0; i < count && i < list_slots; ++i)
        out.emplace_back(&entries[size_t(i) * MXX_CONN_STRING_SIZE],
                         strnlen(&entries[size_t(i) * MXX_CONN_STRING_SIZE], MXX_CONN_STRING_SIZE));
    return out;
}

uint64_t watch_usb::removals(const std::string &conn) {
    std::lock_guard lock(mx_);
    auto it = removals_.find(conn);
    return it == removals_.end() ? 0 : it->second;
}

void watch_usb::on_usb_event(int32_t event, const char *conn, void *user) {
    auto *self = static_cast<watch_usb *>(user);
    {
        std::lock_guard lock(self->mx_);
        if (event == VEXMO_USB_REMOVED && conn)
            ++self->removals_[conn];
        ++self->events_;
    }
    self->cv_.notify_all();
}

void watch_usb::wake() {
    {
        std::lock_guard lock(mx_);
        ++events_;
    }
    cv_.notify_all();
}

void watch_usb::wait(int ms) {
    std::unique_lock lock(mx_);
    cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return events_ != seen_; });
    seen_ = events_;
}

} // namespace vexmo

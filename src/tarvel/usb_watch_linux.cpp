// SPDX-License-Identifier: MIT
// USB device watch: a udev monitor thread that tells the host about instruments coming and
// going, and takes the link down under any open connection whose device is removed.
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "api_guard.h"
#include "connection.h"
#include "registry.h"
#include "tarvel.h"
#include "usb_linux.h"

namespace tarvel {
namespace {

// Known USB ttys by sysfs path: a removed device can no longer be read from sysfs, so its
// connection string comes from here.
using tty_cache = std::map<std::string, std::string>;

struct watch {
    std::mutex mx; // fn, user, thread
    comm_usb_event_fn fn = nullptr;
    void *user = nullptr;
    std::thread thread;
    int stop_fd = -1;
    // Under usb_lock. Devices present before the watch are looked up only once a host asks to
    // be told of them: the scan costs thousands of system calls.
    tty_cache known;
    bool seeded = false;
};

thread_local bool tl_watch_thread = false;

watch &w() {
    static watch *s = new watch;
    return *s;
}

bool at_or_below(const std::string &path, const std::string &root) {
    return path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

void report(int32_t event, const std::string &entry) {
    comm_usb_event_fn fn;
    void *user;
    {
        std::lock_guard lk(w().mx);
        fn = w().fn;
        user = w().user;
    }
    if (fn)
        fn(event, entry.c_str(), user);
}

using report_list = std::vector<std::pair<int32_t, std::string>>;

// Runs under usb_lock; the host hears of the changes afterwards, without it.
void handle(udev_device *d, tty_cache &known, report_list &reports) {
    const char *action = udev_device_get_action(d);
    const char *syspath = udev_device_get_syspath(d);
    const char *subsystem = udev_device_get_subsystem(d);
    if (!action || !syspath || !subsystem)
        return;
    if (strcmp(action, "remove") == 0) {
        registry::unplugged(syspath);
        for (auto it = known.begin(); it != known.end();) {
            if (at_or_below(it->first, syspath)) {
                reports.emplace_back(COMM_USB_REMOVED, it->second);
                it = known.erase(it);
            } else {
                ++it;
            }
        }
    } else if (strcmp(action, "add") == 0 && strcmp(subsystem, "tty") == 0) {
        usb_tty t;
        if (usb_tty_describe(d, t) && !known.count(t.syspath)) {
            known.emplace(t.syspath, usb_entry(t));
            reports.emplace_back(COMM_USB_ARRIVED, usb_entry(t));
        }
    }
}

// Adds the devices present now, under usb_lock; the monitor already runs, so none falls in
// between.
void seed_known() {
    watch &s = w();
    if (s.seeded)
        return;
    std::vector<usb_tty> present;
    if (usb_scan_held(present) != COMM_OK)
        return;
    for (const usb_tty &t : present)
        s.known.emplace(t.syspath, usb_entry(t));
    s.seeded = true;
}

void run(udev *u, udev_monitor *mon, int stop_fd) {
    mark_transport_thread();
    tl_watch_thread = true;
    for (;;) {
        pollfd fds[2] = {{udev_monitor_get_fd(mon), POLLIN, 0}, {stop_fd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (fds[1].revents)
            break;
        if (fds[0].revents & POLLIN) {
            report_list reports;
            try {
                std::lock_guard lk(usb_lock());
                std::unique_ptr<udev_device, udev_device *(*)(udev_device *)> d(
                    udev_monitor_receive_device(mon), udev_device_unref);
                if (d)
                    handle(d.get(), w().known, reports);
            } catch (...) {
            }
            for (auto &[event, entry] : reports)
                report(event, entry);
        } else if (fds[0].revents) {
            break; // the monitor socket failed
        }
    }
    udev_monitor_unref(mon);
    udev_unref(u);
}

} // namespace

void usb_watch_stop() {
    watch &s = w();
    std::thread t;
    int stop_fd;
    {
        std::lock_guard lk(s.mx);
        t.swap(s.thread);
        stop_fd = s.stop_fd;
        s.stop_fd = -1;
        s.fn = nullptr;
        s.user = nullptr;
    }
    if (!t.joinable())
        return;
    uint64_t one = 1;
    while (::write(stop_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    t.join();
    ::close(stop_fd);
    std::lock_guard usb(usb_lock());
    s.known.clear();
    s.seeded = false;
}

} // namespace tarvel

using namespace tarvel;

extern "C" {

TARVEL_API int32_t comm_usb_register(comm_usb_event_fn fn, void *user) {
    return guarded([&]() -> int32_t {
        watch &s = w();
        std::lock_guard lk(s.mx);
        s.fn = fn;
        s.user = user;
        if (s.thread.joinable()) { // already watching: only the callback changes
            if (fn) {
                std::lock_guard usb(usb_lock());
                seed_known();
            }
            return COMM_OK;
        }
        std::unique_lock usb(usb_lock());
        udev *u = udev_new();
        udev_monitor *mon = u ? udev_monitor_new_from_netlink(u, "udev") : nullptr;
        int stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        int32_t rc = COMM_OK;
        if (!u || !mon || stop_fd < 0)
            rc = COMM_ERR_NO_MEMORY;
        else if (udev_monitor_filter_add_match_subsystem_devtype(mon, "tty", nullptr) < 0 ||
                 udev_monitor_filter_add_match_subsystem_devtype(mon, "usb", nullptr) < 0 ||
                 udev_monitor_enable_receiving(mon) < 0)
            rc = COMM_ERR_IO;
        if (rc == COMM_OK && fn)
            seed_known();
        usb.unlock();
        if (rc == COMM_OK) {
            try {
                s.thread = std::thread(run, u, mon, stop_fd);
                s.stop_fd = stop_fd;
                return COMM_OK;
            } catch (...) {
                rc = COMM_ERR_NO_MEMORY;
            }
        }
        if (stop_fd >= 0)
            ::close(stop_fd);
        if (mon)
            udev_monitor_unref(mon);
        if (u)
            udev_unref(u);
        s.fn = nullptr;
        s.user = nullptr;
        std::lock_guard usb_again(usb_lock()); // no watch keeps the lookup up to date
        s.known.clear();
        s.seeded = false;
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

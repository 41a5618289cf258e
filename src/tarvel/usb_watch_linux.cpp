// SPDX-License-Identifier: MIT
// USB device watch on Linux: a udev monitor thread that tells the host about instruments coming
// and going, and takes the link down under any open connection whose device is removed.
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "registry.h"
#include "tarvel.h"
#include "usb_linux.h"
#include "usb_watch.h"

namespace tarvel {
namespace {

// Known USB ttys by sysfs path: a removed device can no longer be read from sysfs, so its
// connection string comes from here.
using tty_cache = std::map<std::string, std::string>;

// Devices present before the watch are looked up only once a host asks to be told of them: the
// scan costs thousands of system calls.
struct known_ttys {
    tty_cache known GUARDED_BY(usb_lock());
    bool seeded GUARDED_BY(usb_lock()) = false;
};

known_ttys &k() {
    static known_ttys *s = new known_ttys;
    return *s;
}

void forget_known() {
    checked_lock usb(usb_lock());
    k().known.clear();
    k().seeded = false;
}

bool at_or_below(const std::string &path, const std::string &root) {
    return path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

using report_list = std::vector<std::pair<int32_t, std::string>>;

// The host hears of the changes afterwards, without the lock.
void handle(udev_device *d, tty_cache &known, report_list &reports) REQUIRES(usb_lock()) {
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

// Adds the devices present now; the monitor already runs, so none falls in between.
void seed_known() REQUIRES(usb_lock()) {
    known_ttys &s = k();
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
    mark_usb_watch_thread();
    for (;;) {
        pollfd fds[2] = {{udev_monitor_get_fd(mon), POLLIN, 0}, {stop_fd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (fds[1].revents)
            break;
        if (fds[0].revents & POLLIN) {
            report_list reports;
            try {
                checked_lock lk(usb_lock());
                std::unique_ptr<udev_device, udev_device *(*)(udev_device *)> d(
                    udev_monitor_receive_device(mon), udev_device_unref);
                if (d)
                    handle(d.get(), k().known, reports);
            } catch (...) {
            }
            for (auto &[event, entry] : reports)
                usb_report(event, entry);
        } else if (fds[0].revents) {
            break; // the monitor socket failed
        }
    }
    udev_monitor_unref(mon);
    udev_unref(u);
}

} // namespace

struct usb_watcher {
    std::thread thread;
    int stop_fd = -1;
};

int32_t usb_watcher_start(bool seed, usb_watcher *&out) {
    udev *u = nullptr;
    udev_monitor *mon = nullptr;
    int stop_fd = -1;
    int32_t rc = COMM_OK;
    {
        checked_lock usb(usb_lock());
        u = udev_new();
        mon = u ? udev_monitor_new_from_netlink(u, "udev") : nullptr;
        stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (!u || !mon || stop_fd < 0)
            rc = COMM_ERR_NO_MEMORY;
        else if (udev_monitor_filter_add_match_subsystem_devtype(mon, "tty", nullptr) < 0 ||
                 udev_monitor_filter_add_match_subsystem_devtype(mon, "usb", nullptr) < 0 ||
                 udev_monitor_enable_receiving(mon) < 0)
            rc = COMM_ERR_IO;
        if (rc == COMM_OK && seed)
            seed_known();
    }
    if (rc == COMM_OK) {
        usb_watcher *watcher = new (std::nothrow) usb_watcher;
        try {
            if (watcher) {
                watcher->thread = std::thread(run, u, mon, stop_fd);
                watcher->stop_fd = stop_fd;
                out = watcher;
                return COMM_OK;
            }
        } catch (...) {
        }
        delete watcher;
        rc = COMM_ERR_NO_MEMORY;
    }
    if (stop_fd >= 0)
        ::close(stop_fd);
    if (mon)
        udev_monitor_unref(mon);
    if (u)
        udev_unref(u);
    forget_known(); // no watch keeps the lookup up to date
    return rc;
}

void usb_watcher_seed(usb_watcher &) {
    checked_lock usb(usb_lock());
    seed_known();
}

void usb_watcher_stop(usb_watcher *watcher) {
    uint64_t one = 1;
    while (::write(watcher->stop_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    watcher->thread.join();
    ::close(watcher->stop_fd);
    delete watcher;
    forget_known();
}

} // namespace tarvel

// SPDX-License-Identifier: MIT
// A small host program for the USB front-end tests. Inside the simulator's testbed it lists the
// instruments with libudev the way a transport would (usb_device with idVendor 1781, its tty
// below the interface) and, when asked, talks to each of them:
//   --ask     send the get-serial-number request to every instrument and print the answer
//   --watch   after asking, wait for the remove uevent (unplugging) and count what is left
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "frame_reader.h"
#include "mxx_frame.h"

namespace {

// Walks the tty devices known to udev, keeps those below a USB device of the wanted vendor, and
// prints one line for each. The same walk serves twice: once for the list that is printed and
// asked, and again to count what is left after an unplug. Asking opens the tty directly and
// decodes the reply with the simulator's own frame reader. The udev monitor is opened and enabled
// before the first walk, so an unplug during listing or asking is queued rather than missed.
struct found {
    std::string usb, ids, serial, devnode;
};

// Monotonic time, so setting the wall clock cannot stretch or cut a deadline. 12 s and 345678901
// ns give 12000 + 345 = 12345.
int64_t now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::vector<found> list(udev *u) {
    std::vector<found> out;
    udev_enumerate *e = udev_enumerate_new(u);
    udev_enumerate_add_match_subsystem(e, "tty");
    udev_enumerate_scan_devices(e);
    udev_list_entry *entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
        udev_device *tty = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
        if (!tty)
            continue;
        // The parent belongs to the tty device and takes no unref of its own. Its strings die with
        // it, which is why they are copied into the result before the tty is released below.
        udev_device *usb = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device");
        const char *vendor = usb ? udev_device_get_sysattr_value(usb, "idVendor") : nullptr;
        if (vendor && std::strcmp(vendor, "1781") == 0 && udev_device_get_devnode(tty)) {
            const char *product = udev_device_get_sysattr_value(usb, "idProduct");
            const char *serial = udev_device_get_sysattr_value(usb, "serial");
            out.push_back({udev_device_get_sysname(usb),
                           std::string(vendor) + "/" + (product ? product : "?"),
                           serial ? serial : "", udev_device_get_devnode(tty)});
        }
        udev_device_unref(tty);
    }
    udev_enumerate_unref(e);
    return out;
}

// Returns text in every case: an error phrase, "none" when no whole frame came in 1500 ms, or the
// frame's code and payload.
std::string ask_serial(const std::string &devnode) {
    int fd = open(devnode.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return "cannot open";
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        // Raw mode stops the line discipline from echoing, translating or line-buffering the
        // binary frames.
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    uint8_t req[13];
    mxx::build_frame(req, 8007, nullptr, 0, 100, 0);
    if (write(fd, req, sizeof req) != ssize_t(sizeof req)) {
        close(fd);
        return "cannot write";
    }
    vexsim::frame_reader reader;
    vexsim::frame f;
    std::string result = "none";
    for (int64_t end = now_ms() + 1500; now_ms() < end;) {
        pollfd p{fd, POLLIN, 0};
        // Short polls let the loop look at its deadline every 100 ms; a timeout and an interrupted
        // poll both just go round again.
        if (poll(&p, 1, 100) <= 0)
            continue;
        uint8_t buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        reader.feed(buf, size_t(n));
        // A frame may arrive over several reads. The reader keeps the partial bytes, so the loop
        // goes on until one frame is complete.
        if (reader.next(f)) {
            result =
                std::to_string(f.code) + " " +
                std::string(f.payload.begin(), std::find(f.payload.begin(), f.payload.end(), 0));
            break;
        }
    }
    close(fd);
    return result;
}

} // namespace

int main(int argc, char **argv) {
    bool ask = false, watch = false;
    for (int i = 1; i < argc; ++i) {
        ask |= std::strcmp(argv[i], "--ask") == 0;
        watch |= std::strcmp(argv[i], "--watch") == 0;
    }
    udev *u = udev_new();
    if (!u)
        return 1;
    udev_monitor *mon = udev_monitor_new_from_netlink(u, "udev");
    if (watch && mon) {
        udev_monitor_filter_add_match_subsystem_devtype(mon, "tty", nullptr);
        udev_monitor_filter_add_match_subsystem_devtype(mon, "usb", nullptr);
        udev_monitor_enable_receiving(mon);
    }
    auto devices = list(u);
    for (const auto &d : devices)
        std::printf("usb %s %s %s %s\n", d.usb.c_str(), d.ids.c_str(), d.serial.c_str(),
                    d.devnode.c_str());
    if (ask)
        for (const auto &d : devices)
            std::printf("answer %s %s\n", d.devnode.c_str(), ask_serial(d.devnode).c_str());
    if (watch && mon) {
        int removes = 0;
        // The first remove ends the wait, though one unplug can raise several across the two
        // subsystems. Other actions are read and dropped.
        for (int64_t end = now_ms() + 3000; removes < 1 && now_ms() < end;) {
            pollfd p{udev_monitor_get_fd(mon), POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            udev_device *dev = udev_monitor_receive_device(mon);
            if (!dev)
                continue;
            const char *action = udev_device_get_action(dev);
            if (action && std::strcmp(action, "remove") == 0) {
                std::printf("remove %s\n", udev_device_get_subsystem(dev));
                ++removes;
            }
            udev_device_unref(dev);
        }
        // The sysfs entries go right after the events; give them a moment.
        size_t left = list(u).size();
        // Polls every 20 ms for at most 2 s, and the count printed is that of the last walk.
        for (int64_t end = now_ms() + 2000; left > 0 && now_ms() < end; left = list(u).size())
            usleep(20000);
        std::printf("after: %zu\n", left);
    }
    if (mon)
        udev_monitor_unref(mon);
    udev_unref(u);
    return 0;
}

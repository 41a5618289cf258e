// SPDX-License-Identifier: MIT
// USB serial instruments found through libudev: shared by the listing, the open and the watch.
#ifndef TARVEL_USB_LINUX_H
#define TARVEL_USB_LINUX_H

#include <cstdint>
#include <string>
#include <vector>

#include "thread_annotations.h"
#include "usb.h"

struct udev_device;

namespace tarvel {

struct usb_tty {
    std::string port;    // sysname of the usb_device, e.g. 1-1.4
    std::string tty;     // sysname of the tty, e.g. ttyACM0
    std::string devnode; // e.g. /dev/ttyACM0
    std::string syspath; // sysfs path of the tty
    std::string manufacturer;
    std::string product;
    uint16_t vid = 0;
    uint16_t pid = 0;
};

// Serialises every sysfs and device-node access of the USB code: scans, opens and the watch.
// Some device test beds translate paths through shared buffers and break under concurrent use.
checked_mutex &usb_lock();

// Fills out for a tty device whose ancestor usb_device has readable ids; false otherwise.
bool usb_tty_describe(udev_device *tty, usb_tty &out);

// Every tty with a USB device behind it, sorted by port, then tty name. Takes usb_lock.
int32_t usb_scan(std::vector<usb_tty> &out) EXCLUDES(usb_lock());
// The same for a caller that holds usb_lock.
int32_t usb_scan_held(std::vector<usb_tty> &out) REQUIRES(usb_lock());

// "USBS:<port>/<pid>", the list entry and the watch's connection string.
std::string usb_entry(const usb_tty &t);

// Port paths compare by their numbers: 1-1.2 before 1-1.10.
bool usb_port_less(const std::string &a, const std::string &b);

} // namespace tarvel

#endif

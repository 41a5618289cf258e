// SPDX-License-Identifier: MIT
// The platform half of the USB device watch (usb_watch_linux.cpp, usb_watch_win32.cpp), behind
// the one body of comm_usb_register and comm_usb_deregister (usb_register.cpp).
#ifndef TARVEL_USB_WATCH_H
#define TARVEL_USB_WATCH_H

#include <cstdint>
#include <string>

namespace tarvel {

struct usb_watcher; // a running watch thread and what stops it

// Starts the watch thread; seed: a host is to be told of changes, so the devices present now
// are looked up first. COMM_OK with out set, or an error code with nothing left running.
int32_t usb_watcher_start(bool seed, usb_watcher *&out);
// A callback was set on a running watch: the devices present are looked up if not yet done.
void usb_watcher_seed(usb_watcher &w);
// Stops the thread, joins it and frees w; its caller holds no lock of the watch.
void usb_watcher_stop(usb_watcher *w);

// On the watch thread, first: marks it as one comm_usb_deregister must not wait for.
void mark_usb_watch_thread();
// On the watch thread: tells the host of an arrival or removal, outside every lock.
void usb_report(int32_t event, const std::string &entry);

} // namespace tarvel

#endif

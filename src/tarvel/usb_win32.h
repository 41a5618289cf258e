// SPDX-License-Identifier: MIT
// USB serial instruments on Windows, found through SetupAPI and CfgMgr32: shared by the
// listing, the open and the watch. usb.h holds what the portable code calls.
#ifndef TARVEL_USB_WIN32_H
#define TARVEL_USB_WIN32_H

#include <cstdint>
#include <string>
#include <vector>

#include "usb.h"
#include "usb_ids_win32.h"

namespace tarvel {

// Every present COM port with a USB device behind it, in list order.
int32_t usb_scan(std::vector<win::usb_com> &out);

// "USBS:<port>/<pid>", the list entry and the watch's connection string.
std::string usb_entry(const win::usb_com &c);

} // namespace tarvel

#endif

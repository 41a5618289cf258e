// SPDX-License-Identifier: MIT
// The USB pieces the portable transport code calls; usb_linux.h (libudev) and usb_win32.h
// (SetupAPI) hold the rest of each platform's USB code.
#ifndef TARVEL_USB_H
#define TARVEL_USB_H

#include <cstdint>
#include <string>

namespace tarvel {

// The port of the index-th attached device (list order) with these ids.
int32_t usb_find_port(uint16_t vid, uint16_t pid, int32_t index, std::string &port);

struct conn_params;

// The device node of the attached instrument a USB string names (Linux /dev/ttyUSB0, Windows
// COM3): COMM_OK, COMM_ERR_NO_DEVICE when none is attached there, or the listing's error.
int32_t usb_device_node(const conn_params &p, std::string &node);

// Stops the device watch and joins its thread (comm_shut).
void usb_watch_stop();

} // namespace tarvel

#endif

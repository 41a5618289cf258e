// SPDX-License-Identifier: MIT
// BlueZ over D-Bus (sd-bus on the system bus): adapter presence, pairing with our own agent,
// and discovery. Each call opens a bus connection of its own, so no bus object is ever shared
// between threads.
#ifndef TARVEL_BLUEZ_DBUS_H
#define TARVEL_BLUEZ_DBUS_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace tarvel {

using bt_clock = std::chrono::steady_clock;

// True when org.bluez has an adapter that is powered.
bool bluez_adapter_ready();

// Pairs the device unless BlueZ has it paired already. While pairing, an agent of ours answers
// BlueZ's PIN and passkey requests with the PIN remembered for the device's address and refuses
// all others. COMM_OK or an error code.
int32_t bluez_pair(const std::string &address, bt_clock::time_point deadline);

struct bluez_found {
    std::string address;
    std::string name;
    uint32_t device_class = 0;
};

// Discovers on the first powered adapter until the deadline or until cancel_fd becomes readable,
// calling report once for each device seen whose class matches (0: any). COMM_OK or an error
// code.
int32_t bluez_discover(uint32_t device_class, bt_clock::time_point deadline, int cancel_fd,
                       const std::function<void(const bluez_found &)> &report);

} // namespace tarvel

#endif

// SPDX-License-Identifier: MIT
// Bluetooth pieces shared with the rest of the transport.
#ifndef TARVEL_BLUETOOTH_H
#define TARVEL_BLUETOOTH_H

#include <array>
#include <string>

namespace tarvel {

// The pairing PIN stays in memory only, keyed by the device address; it is never logged.
void bt_remember_pin(const std::string &address, const char *pin);
void bt_forget_pins();
// Copies the PIN remembered for address (any letter case) into pin; false when there is none.
// The caller wipes its copy once used.
bool bt_lookup_pin(const std::string &address, std::array<char, 5> &pin);

// Ends a running discovery and joins its thread (comm_shut).
void bt_discovery_stop();

} // namespace tarvel

#endif

// SPDX-License-Identifier: MIT
// RFCOMM through the kernel's socket interface alone: the few kernel-ABI definitions it needs
// are written out here, so that no GPL-licensed Bluetooth library is linked.
#ifndef TARVEL_BLUETOOTH_RFCOMM_H
#define TARVEL_BLUETOOTH_RFCOMM_H

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <string_view>

#include "conn_string.h"

namespace tarvel {

constexpr int bt_af_bluetooth = 31;
constexpr int bt_proto_rfcomm = 3;
constexpr int bt_sol_bluetooth = 274;
constexpr int bt_opt_security = 4;
constexpr uint8_t bt_security_medium = 2; // authenticated link key

struct bt_security_opt {
    uint8_t level;
    uint8_t key_size;
};

struct rfcomm_sockaddr {
    sa_family_t family;
    uint8_t bdaddr[6]; // least significant byte first: the reverse of the text form
    uint8_t channel;
};

// Fills out for "AA:BB:CC:DD:EE:FF" and the string's channel (0 means 1); false when the
// address is malformed or the channel is out of 0..30.
bool make_rfcomm_sockaddr(std::string_view address, int32_t channel, rfcomm_sockaddr &out);

// Opens a non-blocking RFCOMM socket and connects it before the deadline: COMM_OK with *fd set,
// or an error code with nothing open.
int32_t rfcomm_connect(const conn_params &p, std::chrono::steady_clock::time_point deadline,
                       int &fd);

} // namespace tarvel

#endif

// SPDX-License-Identifier: MIT
#include "bluetooth_rfcomm.h"

#include <unistd.h>

#include <cerrno>

#include "errors.h"
#include "link_ops.h"
#include "tarvel.h"

namespace tarvel {

// Turns a textual Bluetooth address into the kernel's socket address and makes a non-blocking
// RFCOMM connection within a deadline. The descriptor reaches the caller on success alone; a
// failure after the socket is opened closes it.
static_assert(sizeof(rfcomm_sockaddr) == 10, "the kernel's struct sockaddr_rc is 10 bytes");

bool make_rfcomm_sockaddr(std::string_view address, int32_t channel, rfcomm_sockaddr &out) {
    if (!valid_bt_address(address) || channel < 0 || channel > 30)
        return false;
    // Needs digits already validated: 'C' and 'c' both become 'c' through the 0x20 bit and give
    // 12.
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    out = rfcomm_sockaddr{};
    out.family = bt_af_bluetooth;
    // Each byte takes three characters with its colon. For "AA:BB:CC:DD:EE:FF", i = 0 reads AA
    // into bdaddr[5] and i = 5 reads FF into bdaddr[0].
    for (int i = 0; i < 6; ++i)
        out.bdaddr[5 - i] =
            static_cast<uint8_t>(nibble(address[i * 3]) << 4 | nibble(address[i * 3 + 1]));
    out.channel = static_cast<uint8_t>(channel == 0 ? 1 : channel);
    return true;
}

int32_t rfcomm_connect(const conn_params &p, std::chrono::steady_clock::time_point deadline,
                       int &fd_out) {
    rfcomm_sockaddr addr;
    if (!make_rfcomm_sockaddr(p.bt_address, p.bt_channel, addr))
        return COMM_ERR_CONN_STR;
    int fd = socket(bt_af_bluetooth, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, bt_proto_rfcomm);
    if (fd < 0)
        return open_error(errno);
    if (p.bt_auth) {
        bt_security_opt sec{bt_security_medium, 0};
        setsockopt(fd, bt_sol_bluetooth, bt_opt_security, &sec, sizeof sec);
    }
    // Rounded up, so 0.4 ms left counts as 1 ms and not as expired. Zero or less means the time is
    // already used up, for instance by pairing, and no connect is tried.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    int32_t rc = COMM_OK;
    if (left <= 0)
        rc = COMM_ERR_TIMEOUT;
    else if (connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) < 0)
        rc = errno == EINPROGRESS ? finish_connect(fd, static_cast<int32_t>(left))
                                  : open_error(errno);
    if (rc != COMM_OK) {
        ::close(fd);
        return rc;
    }
    fd_out = fd;
    return COMM_OK;
}

} // namespace tarvel

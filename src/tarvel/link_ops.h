// SPDX-License-Identifier: MIT
// One table of operations per link kind; the connection code never knows which link it runs on.
#ifndef TARVEL_LINK_OPS_H
#define TARVEL_LINK_OPS_H

#include <cstdint>
#include <string>

#include "conn_string.h"

namespace tarvel {

struct link_state {
    int fd = -1;
    std::string usb_syspath; // sysfs path of the tty behind a USB link; empty otherwise
};

struct link_ops {
    const char *name;
    // COMM_OK with l.fd open (non-blocking), or an error code with nothing left open.
    int32_t (*open)(const conn_params &p, link_state &l);
    // > 0 bytes read, 0 nothing to read now, < 0 the link is lost.
    int32_t (*read)(link_state &l, uint8_t *buf, int32_t cap);
    // >= 0 bytes written (0: would block), < 0 an error code.
    int32_t (*write)(link_state &l, const uint8_t *buf, int32_t len);
    void (*close)(link_state &l);
};

extern const link_ops serial_link_ops;
extern const link_ops usb_link_ops;
extern const link_ops tcp_link_ops;
extern const link_ops bluetooth_link_ops;

const link_ops &link_ops_for(link_kind kind);

// Shared by the descriptor-based links.
int32_t fd_read(link_state &l, uint8_t *buf, int32_t cap);
int32_t fd_write(link_state &l, const uint8_t *buf, int32_t len);
int32_t socket_write(link_state &l, const uint8_t *buf, int32_t len); // no SIGPIPE
void fd_close(link_state &l);

// Serial open shared by COM/TTY and USB links.
int32_t serial_open_path(const std::string &path, const serial_settings &s, link_state &l);

// Waits for a non-blocking connect on fd to finish: COMM_OK or an error code.
int32_t finish_connect(int fd, int32_t timeout_ms);

} // namespace tarvel

#endif

// SPDX-License-Identifier: MIT
// One table of operations per link kind; the connection code never knows which link it runs on.
#ifndef TARVEL_LINK_OPS_H
#define TARVEL_LINK_OPS_H

#include <cstdint>
#include <string>

#include "conn_string.h"

namespace tarvel {

#ifdef _WIN32
using os_signal = void *; // HANDLE of a manual-reset event
#else
using os_signal = int; // a descriptor that turns readable (an eventfd)
#endif

// Copied by value while the link is being handed over; exactly one copy is closed.
struct link_state {
#ifdef _WIN32
    void *handle = nullptr;      // HANDLE for overlapped I/O: a COM port or a socket; or nullptr
    void *event = nullptr;       // HANDLE the I/O thread waits on: set when read may progress
    struct win_io *io = nullptr; // the link's overlapped state (link_io_win32.cpp)
    bool is_open() const { return handle != nullptr; }
#else
    int fd = -1;
    bool is_open() const { return fd >= 0; }
#endif
    // The device behind a USB link, matched by registry::unplugged(): on Linux the sysfs path of
    // the tty, on Windows the device instance id of the USB device. Empty for other links.
    std::string usb_syspath;
    // What comm_get_link_info tells: the kind and speed of the string opened, set by
    // connect_link, and the device opened, set by serial_open_path (USB links open through it).
    link_kind kind = link_kind::serial;
    int32_t baud = 0;
    std::string device;
};

struct link_ops {
    const char *name;
    // COMM_OK with the link open (non-blocking), or an error code with nothing left open.
    int32_t (*open)(const conn_params &p, link_state &l);
    // > 0 bytes read, 0 nothing to read now, < 0 the link is lost.
    int32_t (*read)(link_state &l, uint8_t *buf, int32_t cap);
    // >= 0 bytes written (0: would block), < 0 an error code.
    int32_t (*write)(link_state &l, const uint8_t *buf, int32_t len);
    void (*close)(link_state &l);
    // Waits until write may move bytes again: COMM_OK (try again), COMM_ERR_LINK_DOWN once
    // closing is signalled, COMM_ERR_TIMEOUT after timeout_ms, or COMM_ERR_IO.
    int32_t (*wait_writable)(link_state &l, os_signal closing, int32_t timeout_ms);
};

extern const link_ops serial_link_ops;
extern const link_ops usb_link_ops;
extern const link_ops tcp_link_ops;
extern const link_ops bluetooth_link_ops;

const link_ops &link_ops_for(link_kind kind);

// The I/O every link of a platform shares, with the contracts of link_ops: descriptors
// (link_io_posix.cpp) or overlapped handles of COM ports and sockets (link_io_win32.cpp).
int32_t link_read(link_state &l, uint8_t *buf, int32_t cap);
int32_t link_write(link_state &l, const uint8_t *buf, int32_t len);
int32_t link_wait_writable(link_state &l, os_signal closing, int32_t timeout_ms);
void link_close(link_state &l);

#ifdef _WIN32
// Takes over h, opened for overlapped I/O, as the link l: COMM_OK, or COMM_ERR_NO_MEMORY with h
// closed. For a socket (is_socket) a read of nothing is the end of the stream, and the close
// is closesocket.
int32_t link_adopt(void *h, bool is_socket, link_state &l);
#else
int32_t socket_write(link_state &l, const uint8_t *buf, int32_t len); // link_write, no SIGPIPE

// Waits for a non-blocking connect on fd to finish: COMM_OK or an error code.
int32_t finish_connect(int fd, int32_t timeout_ms);
#endif

// Serial open shared by COM/TTY and USB links. On Windows path names the port: COM7, or
// \\.\COM12 (a bare COM<n> gets that prefix).
int32_t serial_open_path(const std::string &path, const serial_settings &s, link_state &l);
// The device a COM<n> or TTY: string opens.
std::string serial_device_path(const conn_params &p);

} // namespace tarvel

#endif

// SPDX-License-Identifier: MIT
#include "errors.h"

#include <cerrno>

#include "tarvel.h"

namespace tarvel {

int32_t open_error(int err) {
    switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
    case ECONNREFUSED:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case EADDRNOTAVAIL:
        return COMM_ERR_NO_DEVICE;
    case EACCES:
    case EPERM:
    case EROFS:
        return COMM_ERR_PERMISSION;
    case EBUSY:
    case EWOULDBLOCK: // flock: another open file description holds the lock
        return COMM_ERR_BUSY;
    case ETIMEDOUT:
        return COMM_ERR_TIMEOUT;
    case ENOMEM:
    case ENOBUFS:
    case EMFILE:
    case ENFILE:
        return COMM_ERR_NO_MEMORY;
    case EAFNOSUPPORT:
    case EPROTONOSUPPORT:
        return COMM_ERR_UNSUPPORTED;
    default:
        return COMM_ERR_IO;
    }
}

int32_t io_error(int err) {
    switch (err) {
    case EIO:
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN:
    case ESHUTDOWN:
    case ENODEV:
    case ENXIO:
    case EBADF:
    case ETIMEDOUT:
    case EHOSTUNREACH:
        return COMM_ERR_LINK_DOWN;
    default:
        return COMM_ERR_IO;
    }
}

} // namespace tarvel

extern "C" TARVEL_API const char *comm_strerror(int32_t code) {
    switch (code) {
    case COMM_OK:
        return "no error";
    case COMM_ERR_HANDLE:
        return "unknown connection handle: the connection was closed or never opened; "
               "connect again";
    case COMM_ERR_LINK_DOWN:
        return "the link is down or closed: check the cable and the instrument's power, then "
               "disconnect and connect again";
    case COMM_ERR_TIMEOUT:
        return "timed out: the instrument or host did not respond in time; check that it is "
               "switched on and reachable, then retry";
    case COMM_ERR_IO:
        return "input/output error on the link: check the cable and the port, then retry";
    case COMM_ERR_CONN_STR:
        return "malformed connection string or argument: check its syntax, e.g. "
               "COM1:115200,8,1,0,0 or TCP:127.0.0.1:5025,1000";
    case COMM_ERR_PERMISSION:
        return "permission denied: this user may not open the port. Install the udev rule "
               "60-vexmoint.rules (cmake --install puts it in <prefix>/lib/udev/rules.d; copy it "
               "to /etc/udev/rules.d unless the prefix is /usr), run 'udevadm control --reload' "
               "and replug the instrument; or add the user to the dialout group and log in again. "
               "Over Bluetooth: the instrument refused the pairing PIN; set its PIN with "
               "MXX_set_bt_pin";
    case COMM_ERR_BUSY:
        return "device busy: another program holds the port; close that program and retry";
    case COMM_ERR_NO_DEVICE:
        return "no such device, host or port: check that the instrument is attached and "
               "switched on and that the connection string names it";
    case COMM_ERR_NOT_A_PORT:
        return "not a serial port: the path names a file, a directory or another kind of "
               "device; name the instrument's port, e.g. /dev/ttyUSB0 or /dev/ttyACM0";
    case COMM_ERR_NOT_INIT:
        return "transport not started: call comm_init first";
    case COMM_ERR_NO_MEMORY:
        return "out of memory or descriptors: close other connections or programs and retry";
    case COMM_ERR_TOO_LONG:
        return "connection string too long: it must fit in 127 characters; use a shorter path "
               "or host name";
    case COMM_ERR_UNSUPPORTED:
        return "link kind not available in this build or on this machine (for Bluetooth: is an "
               "adapter present and enabled?)";
    default:
        return "unknown error code";
    }
}

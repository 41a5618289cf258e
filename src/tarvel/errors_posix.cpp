// SPDX-License-Identifier: MIT
// errno to the transport's error codes, and the texts that name Linux's own remedies.
#include <cerrno>

#include "errors.h"
#include "tarvel.h"

namespace tarvel {

int32_t open_error(int err) {
    switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case EADDRNOTAVAIL:
        return COMM_ERR_NO_DEVICE;
    case ECONNREFUSED:
        return COMM_ERR_REFUSED;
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

// Decides whether a failed transfer ends the link. EINTR and EAGAIN do not arrive from run_io,
// which handles them first.
int32_t io_error(int err) {
    switch (err) {
    case EIO:
    // Arrives as an errno from socket_write because MSG_NOSIGNAL holds back SIGPIPE.
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN:
    case ESHUTDOWN:
    // ENODEV and ENXIO mean no such device in open_error, but here the device was open and has
    // gone.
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

const char *platform_error_text(int32_t code) {
    switch (code) {
    case COMM_ERR_PERMISSION:
        return "permission denied: this user may not open the port. Install the udev rule "
               "60-vexmoint.rules (cmake --install puts it in <prefix>/lib/udev/rules.d; copy it "
               "to /etc/udev/rules.d unless the prefix is /usr), run 'udevadm control --reload' "
               "and replug the instrument; or add the user to the dialout group and log in again. "
               "Over Bluetooth: the instrument refused the pairing PIN; the program must use the "
               "instrument's PIN";
    case COMM_ERR_NOT_A_PORT:
        return "not a serial port: the path names a file, a directory or another kind of "
               "device; name the instrument's port, e.g. /dev/ttyUSB0 or /dev/ttyACM0";
    case COMM_ERR_UNSUPPORTED:
        return "link kind not available in this build or on this machine (for Bluetooth: is an "
               "adapter present and enabled?)";
    default:
        return nullptr;
    }
}

} // namespace tarvel

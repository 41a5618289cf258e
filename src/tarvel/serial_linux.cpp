// SPDX-License-Identifier: MIT
// Serial links (COM<n>, TTY:<path>) through termios; also opens ptys. Linux: COM<n> is
// /dev/ttyS<n-1>, and the speeds above 460800 are Linux's own.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "errors.h"
#include "link_ops.h"
#include "tarvel.h"

namespace tarvel {
namespace {

// Termios takes speed constants rather than plain numbers. B0 marks a speed with no constant, such
// as 250000, and configure refuses it.
speed_t speed_of(int32_t baud) {
    switch (baud) {
    case 50:
        return B50;
    case 75:
        return B75;
    case 110:
        return B110;
    case 134:
        return B134;
    case 150:
        return B150;
    case 200:
        return B200;
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 1800:
        return B1800;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    case 460800:
        return B460800;
    case 500000:
        return B500000;
    case 576000:
        return B576000;
    case 921600:
        return B921600;
    case 1000000:
        return B1000000;
    case 1152000:
        return B1152000;
    case 1500000:
        return B1500000;
    case 2000000:
        return B2000000;
    case 2500000:
        return B2500000;
    case 3000000:
        return B3000000;
    case 3500000:
        return B3500000;
    case 4000000:
        return B4000000;
    default:
        return B0;
    }
}

tcflag_t size_flag(int32_t data_bits) {
    switch (data_bits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

// Starts from the port's present settings, makes them raw and then sets each choice from s. The
// caller closes fd on failure.
int32_t configure(int fd, const serial_settings &s) {
    termios t{};
    if (tcgetattr(fd, &t) < 0)
        return errno == ENOTTY ? COMM_ERR_NOT_A_PORT : open_error(errno);
    cfmakeraw(&t);
    // The old choices are cleared first; otherwise the previous user's size, parity or flow
    // control would mix with the new bits.
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
    // CLOCAL ignores the carrier line, so a device that doesn't drive it still works; HUPCL drops
    // the modem lines at the last close.
    t.c_cflag |= CLOCAL | CREAD | HUPCL | size_flag(s.data_bits);
    if (s.stop_bits == 2)
        t.c_cflag |= CSTOPB;
    // Parity 1 is odd; any other value but 0 sets PARENB alone, which is even.
    if (s.parity != 0)
        t.c_cflag |= PARENB | (s.parity == 1 ? PARODD : 0);
    if (s.flow == 1)
        t.c_cflag |= CRTSCTS;
    // VMIN 1 makes a read of 0 bytes mean hang-up; O_NONBLOCK keeps reads from waiting.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    const speed_t speed = speed_of(s.baud);
    // Must not reach the port: to termios an output speed of B0 means hang up.
    if (speed == B0)
        return COMM_ERR_CONN_STR;
    if (cfsetispeed(&t, speed) < 0 || cfsetospeed(&t, speed) < 0 || tcsetattr(fd, TCSANOW, &t) < 0)
        return COMM_ERR_IO;
    // Drops input that arrived under the old settings and output never sent, so the link starts
    // empty.
    tcflush(fd, TCIOFLUSH);
    // TIOCMBIS raises only the lines named in the mask and leaves the others as they are.
    int dtr = TIOCM_DTR;
    if (ioctl(fd, TIOCMBIS, &dtr) < 0 && errno != ENOTTY && errno != EINVAL)
        return COMM_ERR_IO; // ptys have no modem lines
    return COMM_OK;
}

int32_t serial_open(const conn_params &p, link_state &l) {
    return serial_open_path(serial_device_path(p), p.serial, l);
}

} // namespace

std::string serial_device_path(const conn_params &p) {
    // COM ports count from 1 and ttyS from 0: COM3 is /dev/ttyS2. Port 0 means the string gave a
    // path.
    return p.com_port != 0 ? "/dev/ttyS" + std::to_string(p.com_port - 1) : p.path;
}

int32_t serial_open_path(const std::string &path, const serial_settings &s, link_state &l) {
    // Before the open, so that bad settings never touch the device.
    if (!valid_serial_settings(s))
        return COMM_ERR_CONN_STR;
    // O_NOCTTY keeps the port from becoming the process's controlling terminal, and O_NONBLOCK
    // keeps the open from waiting for a carrier. O_CLOEXEC keeps fd out of programs started by
    // exec, where it would hold the lock below after our close.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EISDIR ? COMM_ERR_NOT_A_PORT : open_error(errno);
    struct stat st {};
    if (fstat(fd, &st) == 0 && !S_ISCHR(st.st_mode)) {
        ::close(fd);
        return COMM_ERR_NOT_A_PORT; // a regular file would take any write and never answer
    }
    // flock also stops a second opener with root rights, whom TIOCEXCL lets through.
    int32_t rc = COMM_OK;
    // Locked before configure, so a port that another opener has locked keeps its settings and its
    // buffered bytes.
    if (flock(fd, LOCK_EX | LOCK_NB) < 0)
        rc = errno == EWOULDBLOCK ? COMM_ERR_BUSY : open_error(errno);
    else if (ioctl(fd, TIOCEXCL) < 0 && errno != ENOTTY)
        rc = open_error(errno);
    else
        rc = configure(fd, s);
    // The close also releases the lock, and l is still untouched.
    if (rc != COMM_OK) {
        ::close(fd);
        return rc;
    }
    l.fd = fd;
    l.device = path;
    return COMM_OK;
}

const link_ops serial_link_ops = {"serial",   serial_open, link_read,
                                  link_write, link_close,  link_wait_writable};

} // namespace tarvel

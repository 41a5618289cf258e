// SPDX-License-Identifier: MIT
// The I/O of every descriptor-based link (tty, TCP and RFCOMM sockets); link_io_win32.cpp is
// its Windows counterpart.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "errors.h"
#include "link_ops.h"
#include "tarvel.h"

namespace tarvel {

namespace {

// Runs a read or write again when a signal interrupts it. A call that would block gives 0, so
// the caller tries again later; a call that moved nothing gives `on_none`.
template <class Io> int32_t run_io(Io io, int32_t on_none) {
    for (;;) {
        ssize_t n = io();
        if (n > 0)
            return static_cast<int32_t>(n);
        if (n == 0)
            return on_none;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return io_error(errno);
    }
}

} // namespace

int32_t link_read(link_state &l, uint8_t *buf, int32_t cap) {
    // Reading nothing is the end of the stream, or a hung-up tty.
    return run_io([&] { return ::read(l.fd, buf, static_cast<size_t>(cap)); }, COMM_ERR_LINK_DOWN);
}

int32_t link_write(link_state &l, const uint8_t *buf, int32_t len) {
    return run_io([&] { return ::write(l.fd, buf, static_cast<size_t>(len)); }, 0);
}

int32_t socket_write(link_state &l, const uint8_t *buf, int32_t len) {
    return run_io([&] { return ::send(l.fd, buf, static_cast<size_t>(len), MSG_NOSIGNAL); }, 0);
}

int32_t link_wait_writable(link_state &l, os_signal closing, int32_t timeout_ms) {
    pollfd fds[2] = {{l.fd, POLLOUT, 0}, {closing, POLLIN, 0}};
    int r = ::poll(fds, 2, timeout_ms);
    if (r < 0 && errno != EINTR)
        return COMM_ERR_IO;
    if (fds[1].revents & POLLIN)
        return COMM_ERR_LINK_DOWN;
    if (r == 0)
        return COMM_ERR_TIMEOUT;
    return COMM_OK;
}

void link_close(link_state &l) {
    if (l.fd >= 0)
        ::close(l.fd);
    l.fd = -1;
}

int32_t finish_connect(int fd, int32_t timeout_ms) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0)
            return COMM_ERR_TIMEOUT;
        pollfd p{fd, POLLOUT, 0};
        int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return open_error(errno);
        if (r == 0)
            return COMM_ERR_TIMEOUT;
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0)
            return open_error(errno);
        return err == 0 ? COMM_OK : open_error(err);
    }
}

} // namespace tarvel

/*
 * Moves bytes over a link's descriptor and waits for a connect already begun on a socket to
 * finish. Reads and writes start over when a signal interrupts them and give 0 when the call would
 * block, so the caller has to try again later. Closing leaves -1 in the link, the value is_open
 * tests for.
 */
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "errors.h"
#include "link_ops.h"
#include "tarvel.h"

namespace tarvel {

int32_t fd_read(link_state &l, uint8_t *buf, int32_t cap) {
    for (;;) {
        ssize_t n = ::read(l.fd, buf, static_cast<size_t>(cap));
        if (n > 0)
            return static_cast<int32_t>(n);
        if (n == 0)
            return COMM_ERR_LINK_DOWN; // end of stream, or a hung-up tty
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return io_error(errno);
    }
}

int32_t fd_write(link_state &l, const uint8_t *buf, int32_t len) {
    for (;;) {
        ssize_t n = ::write(l.fd, buf, static_cast<size_t>(len));
        if (n >= 0)
            return static_cast<int32_t>(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return io_error(errno);
    }
}

int32_t socket_write(link_state &l, const uint8_t *buf, int32_t len) {
    for (;;) {
        // With MSG_NOSIGNAL a peer that has gone gives EPIPE here instead of a SIGPIPE, which by
        // default ends the process.
        ssize_t n = ::send(l.fd, buf, static_cast<size_t>(len), MSG_NOSIGNAL);
        if (n >= 0)
            return static_cast<int32_t>(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return io_error(errno);
    }
}

void fd_close(link_state &l) {
    if (l.fd >= 0)
        ::close(l.fd);
    // Makes a second close do nothing; the old number may by then belong to another open file.
    l.fd = -1;
}

int32_t finish_connect(int fd, int32_t timeout_ms) {
    using clock = std::chrono::steady_clock;
    // Fixed once, so that signals interrupting poll can't stretch the total wait.
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Rounded up: 0.4 ms left polls for 1 ms, where cutting it to 0 would report the timeout
        // early.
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
        // A failed connect makes the socket writable too; only SO_ERROR tells the two apart.
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0)
            return open_error(errno);
        return err == 0 ? COMM_OK : open_error(err);
    }
}

} // namespace tarvel

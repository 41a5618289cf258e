// SPDX-License-Identifier: MIT
// The I/O thread's waits on Linux: poll on an eventfd, the link's descriptor and the tick deadline.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <new>

#include "connection.h"

namespace tarvel {
namespace {

using clock = std::chrono::steady_clock;

int poll_ms(clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
    return left <= 0 ? 0 : left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
}

void drain(int fd) {
    uint64_t v;
    while (::read(fd, &v, sizeof v) > 0) {
    }
}

void post(int fd) {
    uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

} // namespace

void connection::open_signals() {
    wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    closing_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd_ < 0 || closing_fd_ < 0) {
        close_signals();
        throw std::bad_alloc();
    }
}

void connection::close_signals() {
    if (wake_fd_ >= 0)
        ::close(wake_fd_);
    if (closing_fd_ >= 0)
        ::close(closing_fd_);
    wake_fd_ = closing_fd_ = -1;
}

void connection::wake() { post(wake_fd_); }

void connection::post_closing() { post(closing_fd_); }

connection::io_ready connection::wait_io(clock::time_point deadline, bool with_link) {
    pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {link_.fd, POLLIN, 0}};
    io_ready r;
    int n = ::poll(fds, with_link ? 2 : 1, poll_ms(deadline));
    if (n < 0) {
        r.failed = errno != EINTR;
        return r;
    }
    if (n > 0 && (fds[0].revents & POLLIN))
        drain(wake_fd_);
    if (n > 0 && with_link && fds[1].revents) {
        r.link = true;
        r.hangup = (fds[1].revents & (POLLHUP | POLLERR)) != 0;
        r.invalid = (fds[1].revents & POLLNVAL) != 0;
    }
    return r;
}

int32_t connection::wait_writable(clock::time_point deadline) {
    return ops_.wait_writable(link_, closing_fd_, poll_ms(deadline));
}

} // namespace tarvel

// SPDX-License-Identifier: MIT
// TCP links: non-blocking connect with the string's time-out, Nagle off (frames are small).
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "errors.h"
#include "link_ops.h"
#include "tarvel.h"

namespace tarvel {
namespace {

// EAI_SYSTEM leaves the real reason in errno, so call this straight after getaddrinfo, before
// another call can overwrite it. An unknown name, like every failure not singled out here, counts
// as no device.
int32_t resolve_error(int gai) {
    switch (gai) {
    case EAI_MEMORY:
        return COMM_ERR_NO_MEMORY;
    case EAI_SYSTEM:
        return open_error(errno);
    default:
        return COMM_ERR_NO_DEVICE;
    }
}

int32_t tcp_open(const conn_params &p, link_state &l) {
    using clock = std::chrono::steady_clock;
    // One deadline covers the whole open: time spent in the name lookup and on earlier addresses
    // is taken from what later ones get. The lookup itself is not cut short by it.
    const auto deadline = clock::now() + std::chrono::milliseconds(p.timeout_ms);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const std::string port = std::to_string(p.tcp_port);
    int gai = getaddrinfo(p.host.c_str(), port.c_str(), &hints, &found);
    if (gai != 0)
        return resolve_error(gai);
    // Each failed address overwrites this, so the caller sees the last error; the initial value
    // stands only if the list is empty.
    int32_t rc = COMM_ERR_NO_DEVICE;
    for (addrinfo *a = found; a; a = a->ai_next) {
        int fd =
            socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            rc = open_error(errno);
            continue;
        }
        // Rounds up, so a remaining 0.3 ms still counts as 1 ms and not as expired.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0)
            rc = COMM_ERR_TIMEOUT;
        else if (connect(fd, a->ai_addr, a->ai_addrlen) == 0)
            rc = COMM_OK;
        else if (errno == EINPROGRESS)
            rc = finish_connect(fd, static_cast<int32_t>(left));
        else
            rc = open_error(errno);
        if (rc == COMM_OK) {
            int one = 1;
            // The result is ignored: without the option the link still works, only with Nagle's
            // delay.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // The link state takes over the descriptor here, and the break skips the close below.
            l.fd = fd;
            break;
        }
        ::close(fd);
        // The deadline is shared, so the remaining addresses would have no time left either.
        if (rc == COMM_ERR_TIMEOUT)
            break;
    }
    freeaddrinfo(found);
    return rc;
}

} // namespace

const link_ops tcp_link_ops = {"tcp",        tcp_open,   link_read,
                               socket_write, link_close, link_wait_writable};

} // namespace tarvel

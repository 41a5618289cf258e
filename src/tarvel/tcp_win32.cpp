// SPDX-License-Identifier: MIT
// TCP links on Windows: Winsock, non-blocking connect with the string's time-out, Nagle off;
// the socket's I/O is overlapped, as a COM port's (link_io_win32.cpp).
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>

#include "errors.h"
#include "link_ops.h"
#include "tarvel.h"

namespace tarvel {
namespace {

using clock = std::chrono::steady_clock;

// Winsock stays started for the life of the process: a link may be opened at any time.
int32_t start_winsock() {
    static std::once_flag once;
    static int32_t rc = COMM_OK;
    std::call_once(once, [] {
        WSADATA data;
        if (int err = WSAStartup(MAKEWORD(2, 2), &data); err != 0)
            rc = open_error(static_cast<unsigned long>(err));
    });
    return rc;
}

long ms_left(clock::time_point deadline) {
    return static_cast<long>(std::max<int64_t>(
        0, std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count()));
}

timeval to_timeval(long ms) { return timeval{ms / 1000, (ms % 1000) * 1000}; }

// select() for room to write or an exception on s, up to ms; wr and ex say which came.
int select_writable(SOCKET s, long ms, fd_set &wr, fd_set &ex) {
    FD_ZERO(&wr);
    FD_ZERO(&ex);
    FD_SET(s, &wr);
    FD_SET(s, &ex);
    timeval tv = to_timeval(ms);
    return select(0, nullptr, &wr, &ex, &tv);
}

// Waits for a non-blocking connect: COMM_OK or an error code.
int32_t finish_connect(SOCKET s, clock::time_point deadline) {
    const long left = ms_left(deadline);
    if (left <= 0)
        return COMM_ERR_TIMEOUT;
    fd_set wr, ex;
    const int r = select_writable(s, left, wr, ex);
    if (r == SOCKET_ERROR)
        return open_error(static_cast<unsigned long>(WSAGetLastError()));
    if (r == 0)
        return COMM_ERR_TIMEOUT;
    int err = 0;
    int len = sizeof err;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&err), &len) == SOCKET_ERROR)
        return open_error(static_cast<unsigned long>(WSAGetLastError()));
    if (err == 0 && FD_ISSET(s, &ex))
        err = WSAECONNREFUSED;
    return err == 0 ? COMM_OK : open_error(static_cast<unsigned long>(err));
}

int32_t connect_one(const addrinfo *a, clock::time_point deadline, SOCKET &out) {
    SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET)
        return open_error(static_cast<unsigned long>(WSAGetLastError()));
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    u_long on = 1;
    int32_t rc = COMM_OK;
    if (ioctlsocket(s, FIONBIO, &on) == SOCKET_ERROR)
        rc = open_error(static_cast<unsigned long>(WSAGetLastError()));
    else if (ms_left(deadline) <= 0)
        rc = COMM_ERR_TIMEOUT;
    else if (connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == SOCKET_ERROR) {
        const int err = WSAGetLastError();
        rc = err == WSAEWOULDBLOCK ? finish_connect(s, deadline)
                                   : open_error(static_cast<unsigned long>(err));
    }
    if (rc != COMM_OK) {
        closesocket(s);
        return rc;
    }
    const BOOL one = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof one);
    out = s;
    return COMM_OK;
}

int32_t tcp_open(const conn_params &p, link_state &l) {
    const auto deadline = clock::now() + std::chrono::milliseconds(p.timeout_ms);
    int32_t rc = start_winsock();
    if (rc != COMM_OK)
        return rc;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const std::string port = std::to_string(p.tcp_port);
    if (int err = getaddrinfo(p.host.c_str(), port.c_str(), &hints, &found); err != 0)
        return open_error(static_cast<unsigned long>(err));
    SOCKET s = INVALID_SOCKET;
    rc = COMM_ERR_NO_DEVICE;
    for (addrinfo *a = found; a && rc != COMM_ERR_TIMEOUT; a = a->ai_next) {
        rc = connect_one(a, deadline, s);
        if (rc == COMM_OK)
            break;
    }
    freeaddrinfo(found);
    if (rc != COMM_OK)
        return rc;
    // Overlapped reads and writes queue whatever the socket's mode; blocking mode keeps any
    // implementation from answering them with "would block" instead.
    u_long off = 0;
    if (ioctlsocket(s, FIONBIO, &off) == SOCKET_ERROR) {
        rc = open_error(static_cast<unsigned long>(WSAGetLastError()));
        closesocket(s);
        return rc;
    }
    return link_adopt(reinterpret_cast<HANDLE>(s), true, l);
}

} // namespace

const link_ops tcp_link_ops = {"tcp",      tcp_open,   link_read,
                               link_write, link_close, link_wait_writable};

} // namespace tarvel

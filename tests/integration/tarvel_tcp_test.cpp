// SPDX-License-Identifier: MIT
// TCP links against a scripted loopback peer: data both ways, peer close, refused and
// timed-out connects.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "tarvel_test_support.h"

using namespace tarvel_test;

namespace {

// Runs the transport's TCP links against plain sockets on the loopback interface. A listener
// provides the port, a thread plays the remote side with accept_one and read_n, and the test
// watches the link through a recorder. The second test needs no peer thread: it connects to a port
// nobody listens on and to a listener that never accepts. Every wait on the peer side is bounded,
// so a broken link shows up as a failed check and not as a hang.
class tcp : public transport {};

// A listening socket on the loopback address of the given family, port chosen by the kernel.
struct listener {
    int fd = -1;
    uint16_t port = 0;

    explicit listener(int family, int backlog = 4) {
        fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroed, so the port stays 0 and bind lets the kernel choose a free one.
        sockaddr_storage ss{};
        socklen_t len;
        if (family == AF_INET6) {
            auto *a = reinterpret_cast<sockaddr_in6 *>(&ss);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            len = sizeof *a;
        } else {
            auto *a = reinterpret_cast<sockaddr_in *>(&ss);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            len = sizeof *a;
        }
        // The order matters: getsockname can report the chosen port only after bind. The first
        // failing step ends the chain, and fd is then -1, which is how callers detect failure.
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&ss), len) != 0 ||
            listen(fd, backlog) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len) != 0) {
            close();
            return;
        }
        port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_port
                                        : reinterpret_cast<sockaddr_in *>(&ss)->sin_port);
    }
    ~listener() { close(); }
    // May be called more than once: fd goes back to -1, so the destructor does not close it a
    // second time.
    void close() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    // Returns -1 if no connection arrives within 10 seconds, so the peer thread ends even when the
    // connect under test fails.
    int accept_one() const {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 10000) == 1 ? accept4(fd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    }
};

// Returns fewer than n bytes after a timeout, an error or the end of the stream; callers see that
// from the length.
std::string read_n(int fd, size_t n) {
    std::string got;
    while (got.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1)
            break;
        char buf[64];
        // Never asks for more than is still missing, so bytes beyond n stay in the socket for the
        // next call.
        ssize_t r = ::read(fd, buf, std::min(sizeof buf, n - got.size()));
        if (r <= 0)
            break;
        got.append(buf, static_cast<size_t>(r));
    }
    return got;
}

TEST_F(tcp, TalksToAScriptedPeerUntilItHangsUp) {
    struct {
        int family;
        const char *host;
    } cases[] = {{AF_INET, "127.0.0.1"}, {AF_INET, "localhost"}, {AF_INET6, "[::1]"}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.host);
        listener l(c.family);
        if (l.fd < 0) {
            EXPECT_EQ(c.family, AF_INET6) << "no IPv4 loopback";
            continue; // no IPv6 loopback on this machine
        }
        std::string peer_got;
        std::thread peer([&] {
            int s = l.accept_one();
            if (s < 0)
                return;
            peer_got = read_n(s, 4);
            if (::write(s, "pong", 4) != 4)
                peer_got += "(write failed)";
            read_n(s, 1); // hangs up after the test's "q"
            ::close(s);
        });
        recorder &r = another_recorder();
        int32_t h = 0;
        const std::string conn =
            std::string("TCP:") + c.host + ":" + std::to_string(l.port) + ",2000";
        ASSERT_EQ(connect(r, conn, h), COMM_OK);
        ASSERT_EQ(comm_write(h, "ping", 4, 0, 1000), COMM_OK);
        EXPECT_TRUE(r.wait_data("pong"));
        ASSERT_EQ(comm_write(h, "q", 1, 0, 1000), COMM_OK);
        EXPECT_TRUE(r.wait_event(COMM_EV_LINK_DOWN));
        EXPECT_EQ(comm_get_state(h), COMM_STATE_DOWN);
        EXPECT_EQ(comm_write(h, "x", 1, 0, 100), COMM_ERR_LINK_DOWN);
        peer.join();
        EXPECT_EQ(peer_got, "ping");
        EXPECT_EQ(comm_disconnect(h), COMM_OK);
        EXPECT_TRUE(r.wait_event(COMM_EV_RELEASED));
    }
}

TEST_F(tcp, RefusedAndUnansweredConnectsFail) {
    int32_t h = 0;
    uint16_t closed_port;
    {
        listener gone(AF_INET);
        closed_port = gone.port;
    }
    EXPECT_EQ(connect(rec, "TCP:127.0.0.1:" + std::to_string(closed_port) + ",1000", h),
              COMM_ERR_REFUSED);

    // A listener whose queue is full drops further handshakes: the connect runs out of time.
    listener full(AF_INET, 0);
    ASSERT_GE(full.fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(full.port);
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {
        int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
        fillers.push_back(s);
    }
    EXPECT_EQ(connect(rec, "TCP:127.0.0.1:" + std::to_string(full.port) + ",300", h),
              COMM_ERR_TIMEOUT);
    // The open limit wins over the string's minute: the call ends long before it.
    const std::string minute = "TCP:127.0.0.1:" + std::to_string(full.port) + ",60000";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(comm_connect_within(&h, minute.c_str(), recorder::proc, 4096, 200, &rec, 300),
              COMM_ERR_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    for (int s : fillers)
        ::close(s);
    EXPECT_TRUE(rec.snapshot().empty());
}

} // namespace

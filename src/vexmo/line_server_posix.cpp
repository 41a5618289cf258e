// SPDX-License-Identifier: MIT
#include "line_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "thread_annotations.h"

namespace vexmo {

namespace {

// Sends each line to TCP clients and UDP addresses without waiting for any of them. Opening
// resolves the addresses, makes the sockets and, when there is a TCP port, starts a thread that
// accepts clients into a list; send() runs on the caller's thread and walks that list. The mutex
// guards the list between the two threads, and a pipe wakes the accepting thread when the server
// is destroyed.
bool parse_host_port(const std::string &text, sockaddr_storage &out, socklen_t &len,
                     std::string &problem) {
    // The last colon splits the text, so the colons of an IPv6 address stay with the host;
    // brackets around it are taken off below, as getaddrinfo does not accept them.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        problem = "\"" + text + "\" is not HOST:PORT";
        return false;
    }
    std::string host = text.substr(0, colon), port = text.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    addrinfo hints{}, *res = nullptr;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;
    if (int e = getaddrinfo(host.c_str(), port.c_str(), &hints, &res); e != 0 || !res) {
        problem = "\"" + text + "\": " + gai_strerror(e);
        return false;
    }
    // Only the first result is used, so a name with several addresses gets its datagrams at one of
    // them.
    std::memcpy(&out, res->ai_addr, res->ai_addrlen);
    len = res->ai_addrlen;
    freeaddrinfo(res);
    return true;
}

class posix_line_server : public line_server {
public:
    ~posix_line_server() override {
        // The flag and the byte in the pipe end the accepting thread, which otherwise waits in
        // poll without a limit. It must be joined before the descriptors are closed, since it
        // still uses them.
        stop_ = true;
        if (wake_[1] >= 0)
            (void)!write(wake_[1], "x", 1);
        if (accepter_.joinable())
            accepter_.join();
        for (int fd : {listen_fd_, udp_fd_, wake_[0], wake_[1]})
            if (fd >= 0)
                close(fd);
        tarvel::checked_lock lk(mx_);
        for (int fd : clients_)
            close(fd);
    }

    // On failure it leaves behind what it has already opened; the destructor closes that when
    // start() drops the object.
    bool open(const line_server_config &c, std::string &problem) {
        if (c.tcp_port >= 0 && !listen_on(c.bind, c.tcp_port, problem))
            return false;
        for (const auto &u : c.udp) {
            udp_target t;
            if (!parse_host_port(u, t.addr, t.len, problem))
                return false;
            udp_.push_back(t);
        }
        if (!udp_.empty()) {
            udp_fd_ = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (udp_fd_ >= 0) {
                // With IPV6_V6ONLY off, the IPv6 socket can also reach IPv4 addresses written in
                // their IPv6-mapped form.
                int off = 0;
                setsockopt(udp_fd_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
            }
            udp4_fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        }
        // The thread starts last, once the listening socket and the pipe it polls are in place.
        if (listen_fd_ >= 0) {
            if (pipe2(wake_, O_CLOEXEC) != 0) {
                problem = std::string("cannot make a pipe: ") + std::strerror(errno);
                return false;
            }
            accepter_ = std::thread([this] { accept_loop(); });
        }
        return true;
    }

    void send(const std::string &line) override {
        const std::string text = line + "\r\n";
        {
            tarvel::checked_lock lk(mx_);
            for (auto it = clients_.begin(); it != clients_.end();) {
                // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE
                // that would end the process; MSG_DONTWAIT makes a full send buffer an error or a
                // short count.
                ssize_t n = ::send(*it, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n == ssize_t(text.size())) {
                    ++it;
                    continue;
                }
                // Part of a line would garble the next: a client that cannot take one goes.
                close(*it);
                it = clients_.erase(it);
            }
            // Clients that hung up are found out only by a failed send, so clients() can count
            // them until then.
            count_ = int(clients_.size());
        }
        for (const auto &t : udp_) {
            // The socket must be of the target's address family. A datagram that cannot be sent is
            // dropped, and the target stays for the next line.
            int fd = t.addr.ss_family == AF_INET ? udp4_fd_ : udp_fd_;
            if (fd >= 0)
                sendto(fd, text.data(), text.size(), MSG_DONTWAIT,
                       reinterpret_cast<const sockaddr *>(&t.addr), t.len);
        }
    }

    int port() const override { return port_; }
    int clients() const override { return count_; }

private:
    struct udp_target {
        sockaddr_storage addr{};
        socklen_t len = 0;
    };

    bool listen_on(const std::string &bind_to, int port, std::string &problem) {
        addrinfo hints{}, *res = nullptr;
        hints.ai_socktype = SOCK_STREAM;
        // AI_NUMERICHOST accepts only a written-out address, so no name lookup can delay the
        // start.
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
        const std::string p = std::to_string(port);
        if (int e = getaddrinfo(bind_to.c_str(), p.c_str(), &hints, &res); e != 0 || !res) {
            problem = "\"" + bind_to + "\" is not an address to listen on: " + gai_strerror(e);
            return false;
        }
        listen_fd_ = socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        // Lets a restarted server take the port again while connections of the previous one are
        // still in TIME_WAIT.
        if (listen_fd_ >= 0)
            setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        bool ok = listen_fd_ >= 0 && bind(listen_fd_, res->ai_addr, res->ai_addrlen) == 0 &&
                  listen(listen_fd_, 16) == 0;
        freeaddrinfo(res);
        if (!ok) {
            problem = "cannot listen on " + bind_to + " port " + p + ": " + std::strerror(errno);
            return false;
        }
        // Asks the socket for its port, because with port 0 the system picked one. The number is
        // in network byte order, hence ntohs.
        sockaddr_storage got{};
        socklen_t len = sizeof got;
        getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&got), &len);
        port_ = ntohs(got.ss_family == AF_INET ? reinterpret_cast<sockaddr_in *>(&got)->sin_port
                                               : reinterpret_cast<sockaddr_in6 *>(&got)->sin6_port);
        return true;
    }

    void accept_loop() {
        while (!stop_) {
            pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Checked before accepting, so a stop wins over a client that arrives at the same
            // moment.
            if (fds[1].revents)
                return;
            int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            // Locked only to add the client, not during poll or accept, so waiting for clients
            // does not hold up send().
            tarvel::checked_lock lk(mx_);
            clients_.push_back(fd);
            count_ = int(clients_.size());
        }
    }

    int listen_fd_ = -1, udp_fd_ = -1, udp4_fd_ = -1, port_ = -1;
    int wake_[2] = {-1, -1};
    std::vector<udp_target> udp_;
    tarvel::checked_mutex mx_;
    std::vector<int> clients_ GUARDED_BY(mx_);
    // A copy of the list's size, changed under the lock but atomic so that clients() can read it
    // without locking.
    std::atomic<int> count_{0};
    std::atomic<bool> stop_{false};
    std::thread accepter_;
};

} // namespace

std::unique_ptr<line_server> line_server::start(const line_server_config &config,
                                                std::string &problem) {
    auto s = std::make_unique<posix_line_server>();
    if (!s->open(config, problem))
        return nullptr;
    return s;
}

} // namespace vexmo

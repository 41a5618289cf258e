// SPDX-License-Identifier: MIT
// TCP front end: one client at a time on 127.0.0.1; the model outlives the clients.
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "front_ends.h"
#include "link_session.h"

namespace vexsim {

int poll_timeout_ms(int64_t wish_us, int64_t now_us, int64_t deadline_us, int cap_ms) {
    int64_t t = int64_t(cap_ms) * 1000;
    if (wish_us >= 0)
        t = std::min(t, wish_us);
    // A deadline that has just passed must give 0: a negative time-out would make poll wait
    // without limit.
    if (deadline_us > 0)
        t = std::min(t, std::max<int64_t>(deadline_us - now_us, 0));
    // Rounds up, so a wish of 300 us becomes 1 ms. Rounding down would give 0 and spin the loop
    // until the moment came.
    return int((t + 999) / 1000);
}

int serve_tcp(const options &opt, device &dev) {
    int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ls < 0) {
        std::perror("vexmo-sim: socket");
        return 1;
    }
    int one = 1;
    // Lets a restarted simulator bind the same port while connections of the previous run are
    // still in TIME_WAIT.
    setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(opt.tcp_port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // getsockname() writes the bound address back into addr, so the port printed below is the real
    // one even when port 0 left the choice to the kernel.
    if (bind(ls, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(ls, 4) != 0 ||
        getsockname(ls, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        std::fprintf(stderr, "vexmo-sim: cannot listen on 127.0.0.1:%d: %s\n", opt.tcp_port,
                     std::strerror(errno));
        close(ls);
        return 1;
    }
    std::printf("%u\n", unsigned(ntohs(addr.sin_port)));
    std::fflush(stdout);

    const int64_t deadline =
        opt.lifetime_s > 0 ? monotonic_us() + int64_t(opt.lifetime_s * 1e6) : 0;
    // Empty while no client is connected. The loop polls either the listener or the client, so a
    // second client waits in the backlog until the first has gone.
    std::optional<link_session> s;
    int rc = 0;
    while (!stop_requested()) {
        int64_t now = monotonic_us();
        if (deadline && now >= deadline)
            break;
        const int64_t reading_us = run_readings(dev, now);
        pollfd p{};
        if (s) {
            p = {s->poll_fd(now), s->poll_events(now), 0};
        } else {
            p = {ls, POLLIN, 0};
        }
        // The instrument's next reading counts even without a client, so it keeps measuring
        // between connections.
        int64_t wish = sooner(s ? s->wait_us(now) : -1, reading_us);
        int r = poll(&p, 1, poll_timeout_ms(wish, now, deadline, 200));
        if (r < 0 && errno != EINTR) {
            std::perror("vexmo-sim: poll");
            rc = 1;
            break;
        }
        now = monotonic_us();
        if (!s) {
            if (r > 0 && (p.revents & POLLIN)) {
                int c = accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) {
                    // Sends small writes at once instead of holding them back to be merged, which
                    // would blur the timing of answers.
                    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    s.emplace(dev.resp.get(), c, link_kind::stream, opt.baud, opt.verbose, "tcp");
                    if (opt.verbose)
                        std::fprintf(stderr, "vexmo-sim tcp: client connected\n");
                }
            }
            // p still describes the listener here, so its events must not reach a session just
            // created; that one is polled in the next round.
            continue;
        }
        auto st = s->step(r > 0 ? p.revents : 0, now);
        if (st == link_session::state::open)
            continue;
        // The descriptor is fetched from the session, so this has to come before reset().
        close(s->fd());
        s.reset();
        if (opt.verbose)
            std::fprintf(stderr, "vexmo-sim tcp: %s\n",
                         st == link_session::state::unplug ? "unplugged" : "client gone");
        // An unplug ends the server with exit code 0, whereas a client that leaves only sends the
        // loop back to listening.
        if (st == link_session::state::unplug)
            break;
    }
    if (s)
        close(s->fd());
    close(ls);
    return rc;
}

} // namespace vexsim

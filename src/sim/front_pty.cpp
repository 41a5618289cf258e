// SPDX-License-Identifier: MIT
// Pseudo-terminal front end: prints the slave path; clients may close and reopen it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "front_ends.h"
#include "link_session.h"

namespace vexsim {

int serve_pty(const options &opt, device &dev) {
    int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) {
        std::perror("vexmo-sim: pty");
        return 1;
    }
    const char *name = ptsname(m);
    // Raw from the start: an echoing line discipline would hand our answers back to us.
    int sl = name ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    termios t{};
    if (sl < 0 || tcgetattr(sl, &t) != 0) {
        std::perror("vexmo-sim: pty slave");
        return 1;
    }
    cfmakeraw(&t);
    tcsetattr(sl, TCSANOW, &t);
    close(sl);
    // Output to a pipe is fully buffered, so without the flush a program waiting for the path
    // would not see it while the loop runs.
    std::printf("%s\n", name);
    std::fflush(stdout);

    const int64_t deadline =
        opt.lifetime_s > 0 ? monotonic_us() + int64_t(opt.lifetime_s * 1e6) : 0;
    link_session s(dev.resp.get(), m, link_kind::pty, opt.baud, opt.verbose, "pty");
    int rc = 0;
    while (!stop_requested()) {
        int64_t now = monotonic_us();
        if (deadline && now >= deadline)
            break;
        // Readings come before the poll so that the time-out takes in the next one. The 200 ms cap
        // brings the loop back to stop_requested() even when neither the session nor the
        // instrument wants to be woken.
        const int64_t reading_us = run_readings(dev, now);
        pollfd p{s.poll_fd(now), s.poll_events(now), 0};
        int r =
            poll(&p, 1, poll_timeout_ms(sooner(s.wait_us(now), reading_us), now, deadline, 200));
        if (r < 0 && errno != EINTR) {
            std::perror("vexmo-sim: poll");
            rc = 1;
            break;
        }
        // The session is stepped after a time-out or an interrupted poll too, with no events,
        // because work it asked to be woken for falls due by time alone. The clock is read again
        // since poll may have slept.
        if (s.step(r > 0 ? p.revents : 0, monotonic_us()) == link_session::state::unplug) {
            if (opt.verbose)
                std::fprintf(stderr, "vexmo-sim pty: unplugged\n");
            break;
        }
    }
    close(m);
    return rc;
}

} // namespace vexsim

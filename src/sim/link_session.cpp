// SPDX-License-Identifier: MIT
#include "link_session.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "mxx_frame.h"

namespace vexsim {

namespace {

// Serves one descriptor without blocking. A loop asks for the descriptor, the poll events and the
// longest wait, then passes the poll result to step(). That reads bytes into the frame reader,
// process() turns whole requests into queued answers with release times, and write_output() sends
// what both the release time and the baud pace allow. Times are microseconds of the monotonic
// clock, and the caller passes the current one in, so one step works with a single instant.
volatile sig_atomic_t g_stop = 0;
void on_stop(int) { g_stop = 1; }

// A frame left unfinished this long is taken for junk.
constexpr int64_t stale_partial_us = 1000000;
// A host that sends without reading is not read from while this much waits to go out.
constexpr size_t max_queued = 1 << 20;
// How long to leave a pty alone once its other side has gone.
constexpr int64_t hangup_pause_us = 20000;

} // namespace

int64_t monotonic_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void install_stop_handlers() {
    // The flags stay zero, without SA_RESTART, so a signal interrupts a waiting poll() and the
    // stop flag gets looked at.
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // Writing to a peer that has gone then fails with an error that write_output() handles,
    // instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
}

bool stop_requested() { return g_stop != 0; }

link_session::link_session(responder *r, int fd, link_kind kind, int baud, bool verbose,
                           std::string label)
    : resp_(r), fd_(fd), kind_(kind), bytes_per_s_(baud / 10), verbose_(verbose),
      label_(std::move(label)) {
    // read_input() reads until EAGAIN; on a blocking descriptor that loop would hang.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

// queued_ counts the unsent bytes of out_, so the two are cleared together. A frame already sent
// in part loses its remainder.
void link_session::drop_output() {
    out_.clear();
    queued_ = 0;
}

// The pacing fields stay, so a new client still waits out the byte time of what was sent last.
void link_session::reset() {
    reader_.reset();
    drop_output();
    closed_ = false;
}

// poll() skips a negative descriptor. Without this a hung-up pty would report POLLHUP at once each
// time and the loop would spin.
int link_session::poll_fd(int64_t now_us) const { return now_us < quiet_until_us_ ? -1 : fd_; }

short link_session::poll_events(int64_t now_us) const {
    short ev = queued_ < max_queued ? POLLIN : 0;
    // POLLOUT is asked for just when the front frame may go: an idle link is nearly always
    // writable, so asking sooner would end each wait at once.
    if (!out_.empty() && out_.front().release_us <= now_us && pace_next_us_ <= now_us)
        ev |= POLLOUT;
    return ev;
}

// The nearest deadline wins: a frame due in 5000 us and a partial going stale in 300000 us give
// 5000. Deadlines already past become 0, since a negative result means there is nothing to wait
// for.
int64_t link_session::wait_us(int64_t now_us) const {
    int64_t w = -1;
    auto take = [&](int64_t t) {
        w = w < 0 ? std::max<int64_t>(t, 0) : std::min(w, std::max<int64_t>(t, 0));
    };
    if (now_us < quiet_until_us_)
        take(quiet_until_us_ - now_us);
    if (!out_.empty())
        take(std::max(out_.front().release_us, pace_next_us_) - now_us);
    if (reader_.has_partial())
        take(last_rx_us_ + stale_partial_us - now_us);
    return w;
}

// Reading comes before writing, so an answer without delay can leave in the same step. Unplug is
// reported after the queue has emptied, so the last answer still gets out.
link_session::state link_session::step(short revents, int64_t now_us) {
    if ((revents & (POLLIN | POLLHUP | POLLERR)) && queued_ < max_queued) {
        bool got = read_input(now_us);
        // A pty whose slave was never opened reports a hang-up but reads nothing.
        if (!got && (revents & POLLHUP) && kind_ == link_kind::pty)
            quiet_until_us_ = now_us + hangup_pause_us;
    }
    if (reader_.has_partial() && now_us - last_rx_us_ >= stale_partial_us) {
        reader_.drop_partial();
        // Whatever is still partial after the drop gets a full second of its own before the next
        // one.
        last_rx_us_ = now_us;
        process(now_us);
    }
    if (closed_)
        return state::closed;
    write_output(now_us);
    if (closed_)
        return state::closed;
    if (unplug_pending_ && out_.empty())
        return state::unplug;
    return state::open;
}

bool link_session::read_input(int64_t now_us) {
    uint8_t buf[4096];
    bool got = false;
    // At most 16 reads of 4096 bytes, 65536 in all, so a fast sender cannot keep step() from
    // writing.
    for (int rounds = 0; rounds < 16 && queued_ < max_queued; ++rounds) {
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n > 0) {
            got = true;
            if (!resp_)
                continue;
            reader_.feed(buf, size_t(n));
            last_rx_us_ = now_us;
            process(now_us);
            if (size_t(n) < sizeof buf)
                return got; // drained: the next poll tells of more, one read call cheaper
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return got;
        // End of stream. A pty master reads EIO while no one holds the slave; it may come back.
        if (kind_ == link_kind::pty) {
            // Queued answers and half a request belonged to the side that left; whoever opens the
            // pty next must not meet them.
            quiet_until_us_ = now_us + hangup_pause_us;
            drop_output();
            reader_.reset();
        } else {
            closed_ = true;
        }
        return got;
    }
    return got;
}

void link_session::process(int64_t now_us) {
    frame req;
    while (reader_.next(req)) {
        if (unplug_pending_)
            continue; // an instrument on its way out answers nothing more
        response res = resp_->respond(req, now_us / 1000);
        if (verbose_)
            log(req, res);
        for (auto &e : res.out) {
            int64_t release = now_us + int64_t(e.delay_ms) * 1000;
            // A new pacing window opens when the queue is empty and the last byte's time is over.
            // With the old window, ten idle seconds at 960 bytes/s would let 9600 bytes out in one
            // burst.
            if (out_.empty() && pace_next_us_ <= release) { // no credit for idle time
                pace_start_us_ = pace_next_us_ = release;
                paced_bytes_ = 0;
            }
            if (!out_.empty())
                release = std::max(release, out_.back().release_us);
            queued_ += e.bytes.size();
            out_.push_back({std::move(e.bytes), 0, release});
        }
        if (res.unplug)
            unplug_pending_ = true;
    }
}

void link_session::write_output(int64_t now_us) {
    while (!out_.empty() && out_.front().release_us <= now_us && pace_next_us_ <= now_us) {
        pending &p = out_.front();
        size_t n = p.bytes.size() - p.sent;
        // Byte k may go at k / rate after the first: as many as are due by now, at least one.
        if (bytes_per_s_ > 0)
            n = std::min<size_t>(
                n, size_t(1 + (now_us - pace_start_us_) * bytes_per_s_ / 1000000 - paced_bytes_));
        ssize_t w = write(fd_, p.bytes.data() + p.sent, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN)
                return;
            if (kind_ == link_kind::pty) {
                quiet_until_us_ = now_us + hangup_pause_us;
                drop_output();
            } else {
                closed_ = true;
            }
            return;
        }
        p.sent += size_t(w);
        queued_ -= size_t(w);
        if (bytes_per_s_ > 0) {
            paced_bytes_ += w;
            // Rounded up so that the count above comes to at least 1. After 4 bytes at 960 bytes/s
            // this is 4167 us; at 4166 the count would be 1 + 3 - 4 = 0.
            pace_next_us_ =
                pace_start_us_ + (paced_bytes_ * 1000000 + bytes_per_s_ - 1) / bytes_per_s_;
        }
        if (p.sent == p.bytes.size())
            out_.pop_front();
    }
}

// Code and status are read back from the encoded answer, at offsets 4 and 10. Bytes shorter than a
// header or without the marker are shown as junk.
void link_session::log(const frame &req, const response &res) const {
    std::fprintf(stderr, "vexmo-sim %s: rx %u param %u len %zu ->", label_.c_str(),
                 unsigned(req.code), unsigned(req.param), req.payload.size());
    if (res.out.empty())
        std::fprintf(stderr, " nothing");
    for (const auto &e : res.out) {
        const auto &b = e.bytes;
        if (b.size() >= size_t(mxx::header_size) &&
            std::equal(b.begin(), b.begin() + 4, mxx::marker))
            std::fprintf(stderr, " tx %u status %u len %zu", unsigned(mxx::get_u16(b.data() + 4)),
                         unsigned(b[10]), b.size() - mxx::frame_overhead);
        else
            std::fprintf(stderr, " junk %zu", b.size());
    }
    if (!res.note.empty())
        std::fprintf(stderr, " (%s)", res.note.c_str());
    std::fprintf(stderr, "\n");
}

} // namespace vexsim

// SPDX-License-Identifier: MIT
#include "position_source.h"

#include <utility>

#include "gpsd_json.h"
#include "line_link.h"
#include "nmea.h"

namespace vexmo {

namespace {

// "HOST:PORT" split at its last colon; a bare host keeps the default port.
void host_port(const std::string &text, std::string &host, std::string &port) {
    // The last colon is used so that a host with colons of its own stays whole: "::1:2947" gives
    // host "::1" and port "2947".
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) {
        host = text;
        return;
    }
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
}

bool all_digits(const std::string &s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

// Reads the spec, builds the source and starts its thread last, when nothing can fail on the spec
// any more. A serial port or file must open now or the start fails; a gpsd that is not up yet is
// no error, since run() keeps trying it.
std::unique_ptr<position_source> position_source::start(const std::string &spec,
                                                        std::string &problem) {
    std::unique_ptr<position_source> s;
    if (spec == "gpsd" || spec.rfind("gpsd:", 0) == 0) {
        std::string host = "127.0.0.1", port = "2947";
        // "gpsd:" with nothing after it falls through to the default host and port.
        if (spec.size() > 5)
            host_port(spec.substr(5), host, port);
        // The order matters: only digits, at most five of them, reach std::stoi(), which would
        // otherwise throw on text or on a number too large. "gpsd:host:" is refused because its
        // port is empty.
        if (host.empty() || !all_digits(port) || port.size() > 5 || std::stoi(port) > 65535) {
            problem = "\"" + spec + "\" is not gpsd:HOST:PORT";
            return nullptr;
        }
        s.reset(new position_source(kind::gpsd, "gpsd " + host + ":" + port, host, port, 0));
    } else if (spec.rfind("nmea-file:", 0) == 0 && spec.size() > 10) {
        // The path is everything after the prefix, so it may hold colons, unlike a serial path.
        const std::string path = spec.substr(10);
        s.reset(new position_source(kind::nmea_file, "NMEA file " + path, path, "", 0));
    } else if (spec.rfind("nmea:", 0) == 0 && spec.size() > 5) {
        std::string path = spec.substr(5), baud;
        int rate = 0;
        // "nmea:/dev/ttyUSB0:9600" gives the path "/dev/ttyUSB0" and rate 9600. Without a colon
        // the rate stays 0, which leaves the port's speed alone.
        if (auto colon = path.rfind(':'); colon != std::string::npos) {
            baud = path.substr(colon + 1);
            path = path.substr(0, colon);
            // At most seven digits, so std::stoi() cannot overflow; whether the rate is supported
            // is for the opening below to tell.
            if (!all_digits(baud) || baud.size() > 7 || path.empty()) {
                problem = "\"" + spec + "\" is not nmea:PATH[:BAUD]";
                return nullptr;
            }
            rate = std::stoi(baud);
        }
        s.reset(new position_source(kind::nmea_serial, "NMEA receiver " + path, path, "", rate));
    } else {
        problem = "\"" + spec +
                  "\" is no position source: gpsd, gpsd:HOST:PORT, nmea:PATH[:BAUD] or "
                  "nmea-file:PATH";
        return nullptr;
    }
    // The first opening tells at once what cannot work at all (a wrong path, no such build).
    std::string why;
    // This link is only a trial: it is closed at once, and run() opens its own.
    if (s->kind_ != kind::gpsd && !s->open(why)) {
        problem = s->name_ + ": " + why;
        return nullptr;
    }
    // The thread holds the plain pointer, which stays the same when the unique_ptr is moved to the
    // caller; the destructor joins the thread before the object goes.
    s->thread_ = std::thread([p = s.get()] { p->run(); });
    return s;
}

position_source::position_source(kind k, std::string name, std::string where, std::string port,
                                 int baud)
    : kind_(k), name_(std::move(name)), where_(std::move(where)), port_(std::move(port)),
      baud_(baud) {}

// The thread sees stop_ between reads of at most 200 ms and sleeps of 100 ms. An open() under way
// has to end first, so the join can take longer.
position_source::~position_source() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

// Opens the link for the kind of source. gpsd sends its reports only after a watch request, so a
// connection on which that cannot be sent counts as not opened and is closed on return.
std::unique_ptr<line_link> position_source::open(std::string &problem) {
    switch (kind_) {
    case kind::gpsd: {
        auto l = open_tcp_lines(where_, port_, problem);
        if (l && !l->write(gpsd_watch_request)) {
            problem = "the watch request could not be sent";
            return nullptr;
        }
        return l;
    }
    case kind::nmea_serial:
        return open_serial_lines(where_, baud_, problem);
    case kind::nmea_file:
        return open_file_lines(where_, problem);
    }
    return nullptr;
}

// Keeps the times in fixes_ strictly rising, which wait_fix_until() relies on when it looks at the
// last one only. A fix that is dropped does not touch last_arrival_ and wakes nobody.
void position_source::add(const fix &f) {
    {
        tarvel::checked_lock lk(mx_);
        // A later report of the same time completes the fix (gpsd reports a cycle more than
        // once as its sentences come, NMEA's GST follows the fix); an earlier time adds
        // nothing a track could use.
        if (!fixes_.empty() && f.t < fixes_.back().t)
            return;
        // A replaced fix keeps its number and fix_count() does not rise, so a caller that fetches
        // only from the last count on does not see the completed form.
        if (!fixes_.empty() && f.t == fixes_.back().t)
            fixes_.back() = f;
        else
            fixes_.push_back(f);
        last_arrival_ = std::chrono::steady_clock::now();
    }
    // Called after the lock is released, so that a woken waiter does not run straight into a held
    // mutex.
    cv_.notify_all();
}

void position_source::event(const std::string &text) {
    tarvel::checked_lock lk(mx_);
    events_.push_back(text);
}

// The thread's body: the outer loop opens the link, and again after each loss; the inner one feeds
// its lines to the reader until the link closes or stop_ is set. Fixes go through add(), changes
// of state through event().
void position_source::run() {
    // Makes an outage one event, however many tries it takes, and tells whether "is back" has to
    // be said after the next opening.
    bool said_gone = false;
    while (!stop_) {
        std::string problem;
        auto link = open(problem);
        if (!link) {
            if (!said_gone)
                event(name_ + " cannot be reached (" + problem +
                      "); readings get no position until it comes, tried every second");
            said_gone = true;
            // One second in ten steps, so that stop_ is seen within about 100 ms.
            for (int i = 0; i < 10 && !stop_; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        connected_ = true;
        if (said_gone)
            event(name_ + " is back");
        said_gone = false;
        // New readers for each connection: half-gathered sentences from before the break must not
        // mix with those after it.
        gpsd_reader gpsd;
        nmea_reader nmea;
        bool was_lost = false;
        std::string line, why;
        for (;;) {
            if (stop_)
                return;
            // The short timeout is there for stop_: a silent receiver would otherwise hold up the
            // destructor.
            auto got = link->read_line(line, 200);
            if (got == line_link::got::closed)
                break;
            if (got == line_link::got::nothing)
                continue;
            std::optional<fix> f =
                kind_ == kind::gpsd ? gpsd.take(line, why) : nmea.take(line, why);
            if (f)
                add(*f);
            const bool now_lost = kind_ == kind::gpsd ? gpsd.lost() : nmea.lost();
            lost_ = now_lost;
            // Told on a change only, not for each line that repeats the state.
            if (now_lost != was_lost)
                event(now_lost ? name_ + " reports no fix: readings get no position"
                               : name_ + " has a fix again");
            was_lost = now_lost;
        }
        connected_ = false;
        event(name_ + " is gone; readings get no position until it is back");
        // The loss has just been told, so a failed reopening stays quiet.
        said_gone = true;
    }
}

// Returns a copy made under the lock, since the thread may grow fixes_ and move its storage at any
// time. A from at or past the end gives an empty list.
std::vector<fix> position_source::fixes(size_t from) const {
    tarvel::checked_lock lk(mx_);
    if (from >= fixes_.size())
        return {};
    return std::vector<fix>(fixes_.begin() + std::ptrdiff_t(from), fixes_.end());
}

size_t position_source::fix_count() const {
    tarvel::checked_lock lk(mx_);
    return fixes_.size();
}

// The deadline is absolute, so wakeups for fixes that are still too early do not lengthen the
// wait. At the timeout the last fix is looked at once more, because one may have come in just as
// the wait ended.
bool position_source::wait_fix_until(double t, int ms) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    tarvel::checked_lock lk(mx_);
    while (fixes_.empty() || fixes_.back().t < t) {
        if (cv_.wait_until(lk.native(), until) == std::cv_status::timeout)
            return !fixes_.empty() && fixes_.back().t >= t;
    }
    return true;
}

// With no fix yet, *arrived is left untouched.
std::optional<fix> position_source::latest(std::chrono::steady_clock::time_point *arrived) const {
    tarvel::checked_lock lk(mx_);
    if (fixes_.empty())
        return std::nullopt;
    if (arrived)
        *arrived = last_arrival_;
    return fixes_.back();
}

// Hands the list over and leaves an empty one under the same lock, so each event is given out
// exactly once.
std::vector<std::string> position_source::events() {
    tarvel::checked_lock lk(mx_);
    return std::exchange(events_, {});
}

} // namespace vexmo

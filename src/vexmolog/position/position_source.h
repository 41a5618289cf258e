// SPDX-License-Identifier: MIT
// A receiver followed on a thread of its own while live runs: gpsd (its JSON reports over a TCP
// connection), NMEA 0183 from a serial port or from a file. The fixes are kept in the order
// they came; a receiver that goes is tried again every second, and what happened is told as
// events for the caller's thread to say (the thread has no message sink).
#ifndef VEXMO_POSITION_SOURCE_H
#define VEXMO_POSITION_SOURCE_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fix.h"
#include "thread_annotations.h"

namespace vexmo {

class line_link;

class position_source {
public:
    // spec: "gpsd" (127.0.0.1:2947), "gpsd:HOST:PORT", "nmea:PATH[:BAUD]" (a serial port),
    // "nmea-file:PATH". Null with why in problem for a spec that is none of these.
    static std::unique_ptr<position_source> start(const std::string &spec, std::string &problem);
    ~position_source();
    position_source(const position_source &) = delete;
    position_source &operator=(const position_source &) = delete;

    const std::string &name() const { return name_; } // "gpsd 127.0.0.1:2947"
    // The fixes from number from on.
    std::vector<fix> fixes(size_t from) const;
    size_t fix_count() const;
    // Waits up to ms for a fix timed t or later; true when there is one.
    bool wait_fix_until(double t, int ms) const;
    bool connected() const { return connected_; }
    // True while the receiver reports no fix.
    bool lost() const { return lost_; }
    // The latest fix and when it arrived.
    std::optional<fix> latest(std::chrono::steady_clock::time_point *arrived = nullptr) const;
    // Events since the last call, one line each ("gpsd 127.0.0.1:2947 is gone: ...").
    std::vector<std::string> events();

private:
    enum class kind { gpsd, nmea_serial, nmea_file };
    position_source(kind k, std::string name, std::string where, std::string port, int baud);
    void run();
    std::unique_ptr<line_link> open(std::string &problem);
    void add(const fix &f);
    void event(const std::string &text);

    kind kind_;
    std::string name_, where_, port_;
    int baud_;
    mutable tarvel::checked_mutex mx_;
    mutable std::condition_variable cv_;
    std::vector<fix> fixes_ GUARDED_BY(mx_);
    std::chrono::steady_clock::time_point last_arrival_ GUARDED_BY(mx_);
    std::vector<std::string> events_ GUARDED_BY(mx_);
    std::atomic<bool> connected_{false}, lost_{false}, stop_{false};
    std::thread thread_;
};

} // namespace vexmo

#endif

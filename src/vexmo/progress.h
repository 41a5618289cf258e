// SPDX-License-Identifier: MIT
// The progress line on stderr: records done of total, bytes, rate and time left. Drawn only on
// a terminal and without --quiet; otherwise every call does nothing.
#ifndef VEXMO_PROGRESS_H
#define VEXMO_PROGRESS_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vexmo {

class progress_line {
public:
    progress_line(std::string what, int64_t total);
    ~progress_line();
    // done of total finished, bytes moved over the link so far.
    void update(int64_t done, int64_t bytes);
    // Clears the line so a message can be printed; the next update draws it again.
    void clear();

private:
    std::string what_;
    int64_t total_;
    bool on_;
    bool drawn_ = false;
    size_t width_ = 0; // widest line drawn, so a shorter one covers it
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_{};
};

// What one drawing of the line shows.
struct progress_state {
    std::string what;
    int64_t done = 0, total = 0, bytes = 0;
    double rate = 0;  // bytes per second
    std::string left; // time left, "1:05"
};

// The line in fewer than columns characters, so that the terminal never wraps it: as much of
// "what [bar] done/total  bytes  rate/s  left left" as fits, giving up the bytes, then the rate,
// then the bar (shortened first), then the time left and the name; done/total goes last.
std::string progress_text(const progress_state &s, size_t columns);

// "12.3 KiB" style sizes.
std::string human_bytes(double bytes);

} // namespace vexmo

#endif

// SPDX-License-Identifier: MIT
#include "progress.h"

#include <algorithm>
#include <cstdio>

#include "console.h"

namespace vexmo {

// Draws one line on stderr again and again, each time returning to its start and overwriting it.
// The remembered width lets a shorter line cover a longer one, and the drawn flag tells clearing
// and destruction whether there is anything to finish.
std::string human_bytes(double bytes) {
    const char *units[] = {"B", "KiB", "MiB", "GiB"};
    int u = 0;
    // Stops at GiB, the last unit: 12595 bytes give 12.3 KiB.
    while (bytes >= 1024 && u < 3) {
        bytes /= 1024;
        ++u;
    }
    char text[32];
    std::snprintf(text, sizeof text, u == 0 ? "%.0f %s" : "%.1f %s", bytes, units[u]);
    return text;
}

progress_line::progress_line(std::string what, int64_t total)
    : what_(std::move(what)), total_(total), on_(show_progress()) {}

progress_line::~progress_line() {
    if (drawn_)
        std::fputc('\n', stderr);
}

void progress_line::clear() {
    // Spaces rather than an escape sequence: not every Windows console knows those.
    if (drawn_)
        std::fprintf(stderr, "\r%*s\r", int(width_), "");
    // Also lets the next update draw without waiting out the 200 ms.
    drawn_ = false;
}

void progress_line::update(int64_t done, int64_t bytes) {
    if (!on_)
        return;
    auto now = std::chrono::steady_clock::now();
    // A redraw a few times a second is enough for the eye and keeps stderr quiet.
    if (drawn_ && done < total_ && now - last_ < std::chrono::milliseconds(200))
        return;
    last_ = now;
    double seconds = std::chrono::duration<double>(now - start_).count();
    double rate = seconds > 0 ? bytes / seconds : 0;
    constexpr int width = 24;
    // 30 of 120 fills 6 of 24 places; a total of 0 shows a full bar.
    int filled = total_ > 0 ? int(done * width / total_) : width;
    std::string bar(size_t(filled), '=');
    bar.resize(width, ' ');
    std::string left = "--:--";
    if (done > 0 && done < total_) {
        // Time per record so far, times the records left: 30 of 120 after 20 s leaves 60 s.
        int64_t s = int64_t(seconds / double(done) * double(total_ - done));
        char text[48];
        std::snprintf(text, sizeof text, "%lld:%02lld", (long long)(s / 60), (long long)(s % 60));
        left = text;
    } else if (done >= total_) {
        left = "0:00";
    }
    char line[256];
    int n = std::snprintf(line, sizeof line, "%s [%s] %lld/%lld  %s  %s/s  %s left", what_.c_str(),
                          bar.c_str(), (long long)done, (long long)total_,
                          human_bytes(double(bytes)).c_str(), human_bytes(rate).c_str(), left.c_str());
    // snprintf returns the length it wanted, which can exceed the buffer.
    n = std::min(n, int(sizeof line) - 1);
    std::fprintf(stderr, "\r%s%*s", line, std::max(0, int(width_) - n), "");
    width_ = std::max(width_, size_t(n));
    drawn_ = true;
}

} // namespace vexmo

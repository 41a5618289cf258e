// SPDX-License-Identifier: MIT
#include "progress.h"

#include <algorithm>
#include <cstdio>

#include "console.h"
#include "terminal_width.h"

namespace vexmo {

namespace {

// Cells inside the brackets. progress_text shortens the bar from 24 down to 10 and, below that,
// drops a part of the line instead.
constexpr size_t full_bar = 24;
constexpr size_t least_bar = 10;

struct shown {
    bool bytes, rate, left;
};

// A bar of 0 leaves out the brackets too, which is how progress_text measures the text around the
// bar.
std::string compose(const progress_state &s, bool what, size_t bar, shown parts) {
    std::string line = what ? s.what + " " : "";
    if (bar > 0) {
        // The clamp keeps filled within bar, so bar - filled cannot wrap below zero. 50 of 200
        // with a bar of 24 fills 6 cells; a total of 0 counts as full.
        size_t filled =
            s.total > 0 ? size_t(std::clamp<int64_t>(s.done, 0, s.total) * int64_t(bar) / s.total)
                        : bar;
        line += '[';
        line.append(filled, '=').append(bar - filled, ' ') += "] ";
    }
    line += std::to_string(s.done) + "/" + std::to_string(s.total);
    if (parts.bytes)
        line += "  " + human_bytes(double(s.bytes));
    if (parts.rate)
        line += "  " + human_bytes(s.rate) + "/s";
    if (parts.left)
        line += "  " + s.left + " left";
    return line;
}

} // namespace

std::string progress_text(const progress_state &s, size_t columns) {
    // The last column stays free: a character there makes some terminals wrap at once.
    const size_t room = columns > 0 ? columns - 1 : 0;
    const shown steps[] = {{true, true, true}, {false, true, true}, {false, false, true}};
    for (const shown &parts : steps) {
        // With 80 columns room is 79: a rest of 50 gets the full 24 cells, a rest of 60 gets 19,
        // and a rest of 70 would leave 9, so the next step gives up a part.
        const size_t rest = compose(s, true, 0, parts).size() + 3; // "[" "] "
        if (rest + least_bar <= room)
            return compose(s, true, std::min(full_bar, room - rest), parts);
    }
    const std::string bare[] = {compose(s, true, 0, {false, false, true}),
                                compose(s, true, 0, {false, false, false}),
                                compose(s, false, 0, {false, false, false})};
    for (const std::string &line : bare)
        if (line.size() <= room)
            return line;
    // Even done/total is too wide here, so it is cut; with 0 or 1 columns the result is empty.
    return bare[2].substr(0, room);
}

std::string human_bytes(double bytes) {
    const char *units[] = {"B", "KiB", "MiB", "GiB"};
    int u = 0;
    // 1536 becomes "1.5 KiB". The step stops at GiB, the last unit in the table, so larger sizes
    // just show a larger number.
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
    // With drawn_ false the next update draws without waiting out the interval, and the destructor
    // adds no line break.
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
    progress_state s{what_, done, total_, bytes, seconds > 0 ? bytes / seconds : 0, "--:--"};
    // The time so far is stretched over what remains: 100 of 250 done in 50 seconds leaves 150 at
    // half a second each, shown as "1:15". With nothing done there is no pace to go by, and
    // "--:--" stays.
    if (done > 0 && done < total_) {
        int64_t left = int64_t(seconds / double(done) * double(total_ - done));
        char text[48];
        std::snprintf(text, sizeof text, "%lld:%02lld", (long long)(left / 60),
                      (long long)(left % 60));
        s.left = text;
    } else if (done >= total_) {
        s.left = "0:00";
    }
    // Asked at every drawing: the window may have been resized.
    const size_t columns = terminal_columns();
    const std::string line = progress_text(s, columns);
    // A shorter line covers the longer one before it, within the terminal's width.
    const size_t cover = std::min(width_, columns - 1);
    // After a line of 70, one of 62 is followed by 8 spaces so that no old characters remain at
    // its end.
    std::fprintf(stderr, "\r%s%*s", line.c_str(),
                 int(cover > line.size() ? cover - line.size() : 0), "");
    width_ = std::max(line.size(), cover);
    drawn_ = true;
}

} // namespace vexmo

// SPDX-License-Identifier: MIT
#include "watch_board.h"

#include <cstdio>

#include "console.h"
#include "console_write.h"
#include "progress.h"
#include "terminal_text.h"
#include "terminal_width.h"
#include "watch_cursor.h"

namespace vexmo {

namespace {

// Often enough for the eye, rarely enough that several downloads keep stderr quiet.
constexpr auto redraw_interval = std::chrono::milliseconds(200);

} // namespace

// Emptying the map before the last draw makes draw_locked blank every progress line still on
// screen and leave the cursor right below the messages.
watch_board::~watch_board() {
    tarvel::checked_lock lock(mx_);
    lines_.clear();
    draw_locked();
}

int watch_board::add(const std::string &label) {
    tarvel::checked_lock lock(mx_);
    // Keys only grow and are not reused, so a late call with a removed key cannot hit another
    // download's line. The map is ordered by key, which keeps the lines in the order they were
    // added.
    int key = next_key_++;
    lines_[key].label = label;
    draw_locked();
    return key;
}

void watch_board::progress(int key, int64_t done, int64_t total, int64_t bytes) {
    tarvel::checked_lock lock(mx_);
    auto it = lines_.find(key);
    if (it == lines_.end())
        return;
    it->second.done = done;
    it->second.total = total;
    it->second.bytes = bytes;
    // last_draw_ belongs to the whole board, so the interval limits all downloads together, not
    // each one. A report that is not drawn is still stored above and shows up in the next draw;
    // one that reaches its total is drawn at once.
    if (std::chrono::steady_clock::now() - last_draw_ >= redraw_interval || done >= total)
        draw_locked();
}

void watch_board::remove(int key) {
    tarvel::checked_lock lock(mx_);
    lines_.erase(key);
    draw_locked();
}

void watch_board::message(const std::string &label, message_level level, const std::string &text) {
    if ((level == message_level::note && options().quiet) ||
        (level == message_level::trace && !options().verbose))
        return;
    tarvel::checked_lock lock(mx_);
    print_locked(label + ": " + text);
}

void watch_board::announce(const std::string &label, const std::string &text) {
    tarvel::checked_lock lock(mx_);
    print_locked(label + ": " + text);
}

void watch_board::print_locked(const std::string &text) {
    if (live_ && drawn_ > 0) {
        // Over the first progress line; the lines are drawn again below the message.
        cursor_up(drawn_);
        // The cursor already stands on the first progress line. Left at its old count, drawn_
        // would make draw_locked move up again and overwrite the message.
        drawn_ = 0;
        const size_t columns = terminal_columns();
        std::string shown = "vexmo: " + terminal_safe(text);
        // Spaces cover what the old progress line showed. With 80 columns the text is filled to
        // 79, since writing the last column could wrap the line and upset the count of rows to
        // move up.
        if (shown.size() + 1 < columns)
            shown.append(columns - 1 - shown.size(), ' ');
        console_write(stderr, shown + "\n");
        draw_locked();
        return;
    }
    console_write(stderr, "vexmo: " + terminal_safe(text) + "\n");
    draw_locked();
}

void watch_board::draw_locked() {
    if (!live_)
        return;
    const auto now = std::chrono::steady_clock::now();
    last_draw_ = now;
    const size_t columns = terminal_columns();
    const int before = drawn_;
    cursor_up(drawn_);
    for (const auto &[key, l] : lines_) {
        double seconds = std::chrono::duration<double>(now - l.start).count();
        progress_state s{terminal_safe(l.label),
                         l.done,
                         l.total,
                         l.bytes,
                         seconds > 0 ? double(l.bytes) / seconds : 0,
                         "--:--"};
        if (l.total > 0 && l.done >= l.total) {
            s.left = "0:00";
        } else if (l.done > 0) {
            // Average time per record so far, times the records left: 100 of 400 done in 30
            // seconds gives 0.3 * 300 = 90, shown as "1:30".
            const auto left = int64_t(seconds / double(l.done) * double(l.total - l.done));
            s.left = std::to_string(left / 60) + ":" + (left % 60 < 10 ? "0" : "") +
                     std::to_string(left % 60);
        }
        // Until the first report the total is unknown: a bar would claim all done.
        std::string text = l.total > 0
                               ? progress_text(s, columns)
                               : (s.what + ": connected").substr(0, columns > 1 ? columns - 1 : 0);
        if (text.size() + 1 < columns)
            text.append(columns - 1 - text.size(), ' ');
        console_write(stderr, text + "\n");
    }
    // Lines left over from a longer board are blanked, the cursor then back below the board.
    const int now_drawn = int(lines_.size());
    // If 3 lines were drawn before and 2 now, one blank line is written and the cursor goes up
    // one, so it ends below the second line, where the next draw starts counting.
    for (int i = now_drawn; i < before; ++i)
        std::fprintf(stderr, "%*s\n", int(columns > 1 ? columns - 1 : 0), "");
    if (before > now_drawn)
        cursor_up(before - now_drawn);
    drawn_ = now_drawn;
    std::fflush(stderr);
}

} // namespace vexmo

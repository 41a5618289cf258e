// SPDX-License-Identifier: MIT
// What vexmo watch shows on stderr while several downloads run at once: on a terminal one
// progress line per running download, redrawn in place below the messages; elsewhere only the
// messages. Every member may be called from any thread.
#ifndef VEXMO_WATCH_BOARD_H
#define VEXMO_WATCH_BOARD_H

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "messages.h"
#include "thread_annotations.h"

namespace vexmo {

class watch_board {
public:
    // live: draw the progress lines (stderr is a terminal and --quiet is off).
    explicit watch_board(bool live) : live_(live) {}
    ~watch_board();
    watch_board(const watch_board &) = delete;
    watch_board &operator=(const watch_board &) = delete;

    // A line for a download that starts, named label; its key.
    int add(const std::string &label);
    // done of total records in the folder, bytes moved in this run.
    void progress(int key, int64_t done, int64_t total, int64_t bytes);
    // The line goes away.
    void remove(int key);
    // "vexmo: <label>: <text>" above the lines: errors always, notes unless --quiet, traces
    // with -v.
    void message(const std::string &label, message_level level, const std::string &text);
    // The same, printed even with --quiet: a download's start and end.
    void announce(const std::string &label, const std::string &text);

private:
    struct line {
        std::string label;
        int64_t done = 0, total = 0, bytes = 0;
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    };
    void print_locked(const std::string &text) REQUIRES(mx_);
    void draw_locked() REQUIRES(mx_);
    bool live_;
    tarvel::checked_mutex mx_;
    std::map<int, line> lines_ GUARDED_BY(mx_);
    int next_key_ GUARDED_BY(mx_) = 0;
    int drawn_ GUARDED_BY(mx_) = 0; // lines drawn below the messages
    std::chrono::steady_clock::time_point last_draw_ GUARDED_BY(mx_){};
};

} // namespace vexmo

#endif

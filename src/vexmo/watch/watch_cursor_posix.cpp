// SPDX-License-Identifier: MIT
#include "watch_cursor.h"

#include <cstdio>

namespace vexmo {

// Returns to the first column, then moves up; terminals take a count of zero as one.
void cursor_up(int lines) {
    if (lines > 0)
        std::fprintf(stderr, "\r\x1b[%dA", lines);
    else
        std::fputc('\r', stderr);
}

} // namespace vexmo

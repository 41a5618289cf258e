// SPDX-License-Identifier: MIT
#include <sys/ioctl.h>
#include <unistd.h>

#include "terminal_width.h"

namespace vexmo {

// Tries COLUMNS, then the size the driver reports for stderr, where a width of zero counts as
// unknown.
size_t terminal_columns() {
    if (size_t n = columns_from_env())
        return n;
    winsize ws{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    return 80;
}

} // namespace vexmo

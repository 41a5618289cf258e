// SPDX-License-Identifier: MIT
#include <windows.h>

#include "terminal_width.h"

namespace vexmo {

// Tries COLUMNS, then the console window behind stderr, then 80.
size_t terminal_columns() {
    if (size_t n = columns_from_env())
        return n;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
        // Both edges are inclusive: Left 0 and Right 119 give 120 columns.
        const int width = info.srWindow.Right - info.srWindow.Left + 1;
        if (width > 0)
            return size_t(width);
    }
    return 80;
}

} // namespace vexmo

// SPDX-License-Identifier: MIT
// The console's own calls: not every Windows console knows escape sequences.
#include "watch_cursor.h"

#include <cstdio>
#include <windows.h>

namespace vexmo {

void cursor_up(int lines) {
    std::fflush(stderr);
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(h, &info)) {
        std::fputc('\r', stderr);
        return;
    }
    COORD at = info.dwCursorPosition;
    at.X = 0;
    at.Y = SHORT(at.Y > lines ? at.Y - lines : 0);
    SetConsoleCursorPosition(h, at);
}

} // namespace vexmo

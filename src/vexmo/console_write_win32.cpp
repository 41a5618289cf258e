// SPDX-License-Identifier: MIT
#include "console_write.h"

#include <windows.h>

#include <io.h>

#include <string>

#include "utf16.h"

namespace vexmo {

void console_write(std::FILE *stream, std::string_view text) {
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) {
        std::fwrite(text.data(), 1, text.size(), stream);
        // msvcrt keeps what fwrite gives stderr in a buffer until exit (its fprintf flushes):
        // a message must show when it is said, as on POSIX.
        if (stream == stderr)
            std::fflush(stream);
        return;
    }
    // What the C library holds yet goes first, so the order on the screen stays.
    std::fflush(stream);
    std::wstring wide = utf16::from_utf8(text);
    // The C library's text mode writes "\n" as "\r\n"; so does this.
    std::wstring lines;
    lines.reserve(wide.size());
    for (wchar_t c : wide) {
        if (c == L'\n')
            lines += L'\r';
        lines += c;
    }
    const wchar_t *p = lines.data();
    size_t left = lines.size();
    while (left > 0) {
        DWORD written = 0;
        const DWORD chunk = DWORD(left < 8192 ? left : 8192);
        if (!WriteConsoleW(h, p, chunk, &written, nullptr) || written == 0)
            return;
        p += written;
        left -= written;
    }
}

} // namespace vexmo

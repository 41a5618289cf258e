// SPDX-License-Identifier: MIT
// UTF-8, the text of every string inside the programs and across the C ABIs, and UTF-16, the
// text of the wide Win32 calls. The one place where the two are converted.
#ifndef VEXMO_WIN32_UTF16_H
#define VEXMO_WIN32_UTF16_H

#include <windows.h>

#include <string>
#include <string_view>

namespace utf16 {

// Bytes that are not UTF-8 become U+FFFD; so does a lone surrogate the other way.
inline std::wstring from_utf8(std::string_view text) {
    if (text.empty())
        return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

inline std::string to_utf8(std::wstring_view text) {
    if (text.empty())
        return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr,
                            nullptr);
    return out;
}

// The system's words for an error code, in UTF-8 (std::system_category().message and
// FormatMessageA give them in the ANSI code page), without the closing period and line end.
inline std::string system_message(DWORD code) {
    wchar_t text[512] = {};
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, text, DWORD(sizeof text / sizeof text[0]), nullptr);
    while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L'.' ||
                     text[n - 1] == L' '))
        --n;
    if (n == 0)
        return "error " + std::to_string(code);
    return to_utf8(std::wstring_view(text, n));
}

} // namespace utf16

#endif

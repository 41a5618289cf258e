// SPDX-License-Identifier: MIT
#include "terminal_text.h"

#include <cstdint>
#include <cstdio>

namespace vexmo {

namespace {

// Length of the well-formed UTF-8 sequence at s[0] (2 to 4), or 0.
size_t utf8_length(std::string_view s) {
    auto byte = [&](size_t i) { return uint8_t(s[i]); };
    auto cont = [&](size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
    uint8_t b = byte(0);
    if (b >= 0xC2 && b <= 0xDF)
        return cont(1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        if (!cont(1) || !cont(2))
            return 0;
        if (b == 0xE0 && byte(1) < 0xA0)
            return 0; // overlong
        if (b == 0xED && byte(1) >= 0xA0)
            return 0; // surrogates
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3))
            return 0;
        if (b == 0xF0 && byte(1) < 0x90)
            return 0; // overlong
        if (b == 0xF4 && byte(1) >= 0x90)
            return 0; // past U+10FFFF
        return 4;
    }
    return 0;
}

void append_escape(std::string &out, const char *format, unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, format, value);
    out += text;
}

} // namespace

std::string terminal_safe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint8_t b = uint8_t(text[i]);
        if (b >= 0x20 && b < 0x7F) {
            out += char(b);
            ++i;
            continue;
        }
        size_t n = b >= 0x80 ? utf8_length(text.substr(i)) : 0;
        if (n == 0) {
            append_escape(out, "\\x%02x", b);
            ++i;
        } else if (b == 0xC2 && uint8_t(text[i + 1]) < 0xA0) {
            append_escape(out, "\\u%04x", uint8_t(text[i + 1]));
            i += 2;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

} // namespace vexmo

// SPDX-License-Identifier: MIT
#include "terminal_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace vexmo {

namespace {

// Length of the well-formed UTF-8 sequence at s[0] (2 to 4), or 0.
size_t utf8_length(std::string_view s) {
    auto byte = [&](size_t i) { return uint8_t(s[i]); };
    // The bounds check comes first, so a sequence cut off by the end of the text counts as
    // malformed.
    auto cont = [&](size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
    uint8_t b = byte(0);
    // C0 and C1 are left out as lead bytes because they could only begin overlong forms of ASCII.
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

std::string terminal_safe(std::string_view text, size_t max_chars) {
    std::string out;
    out.reserve(std::min(text.size(), max_chars));
    for (size_t i = 0; i < text.size();) {
        // One piece: a printable character, an escape or a UTF-8 sequence kept whole.
        std::string piece;
        size_t used = 1;
        uint8_t b = uint8_t(text[i]);
        // n stays 0 for ASCII, so control characters and DEL share the escape branch with
        // malformed bytes. That branch uses up one byte, and the scan tries again at the next.
        size_t n = b >= 0x80 ? utf8_length(text.substr(i)) : 0;
        if (b >= 0x20 && b < 0x7F) {
            piece = char(b);
        } else if (n == 0) {
            append_escape(piece, "\\x%02x", b);
        } else if (b == 0xC2 && uint8_t(text[i + 1]) < 0xA0) {
            append_escape(piece, "\\u%04x", uint8_t(text[i + 1]));
            used = 2;
        } else {
            piece = text.substr(i, n);
            used = n;
        }
        // Characters, not bytes: a UTF-8 sequence counts one.
        const size_t width = n > 1 && used == n ? 1 : piece.size();
        // max_chars counts down as pieces are added. The note on the length comes on top of the
        // limit: "abcdef" held to 4 gives "abcd... (6 bytes)".
        if (width > max_chars) {
            out += "... (" + std::to_string(text.size()) + " bytes)";
            return out;
        }
        max_chars -= width;
        out += piece;
        i += used;
    }
    return out;
}

std::string terminal_safe(std::string_view text) { return terminal_safe(text, SIZE_MAX); }

// Values are looked for in the raw message, since they were typed raw; escaping first would hide
// those with control characters. The final pass leaves the cut forms as they are, because their
// escapes are already printable text.
std::string with_values_cut(std::string_view message, const std::vector<std::string> &typed) {
    std::string out(message);
    auto cut = [&](std::string_view value) {
        if (terminal_safe(value, shown_value_chars) == terminal_safe(value))
            return;
        const std::string shown = terminal_safe(value, shown_value_chars);
        // The search goes on behind the inserted text, so a replacement is never searched again
        // and the loop ends.
        for (size_t at = out.find(value); at != std::string::npos;
             at = out.find(value, at + shown.size())) {
            out.replace(at, value.size(), shown);
        }
    };
    for (const auto &t : typed) {
        if (t.empty())
            continue;
        cut(t);
        // The whole argument is cut first: shortening its value beforehand would keep the whole
        // from being found. An empty value after the "=" is passed over.
        if (t.rfind("--", 0) == 0)
            if (size_t eq = t.find('='); eq != std::string::npos && eq + 1 < t.size())
                cut(std::string_view(t).substr(eq + 1));
    }
    return terminal_safe(out);
}

} // namespace vexmo

// SPDX-License-Identifier: MIT
#include "html_escape.h"

#include <cstdint>

namespace vexmo {

namespace {

// Makes text fit for HTML content and quoted attributes in one pass: markup characters become
// entities, well-formed UTF-8 is copied, and whatever else is found becomes U+FFFD, whose UTF-8
// bytes these are.
constexpr const char *replacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at p (RFC 3629: no overlongs, no surrogates, at most
// U+10FFFF), 0 when there is none.
size_t utf8_length(const unsigned char *p, size_t left) {
    unsigned char c = p[0];
    size_t n;
    uint32_t cp;
    if (c < 0x80)
        return 1;
    // C0 and C1 could only begin overlong forms, and F5 and above would pass U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else
        return 0;
    if (left < n)
        return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = cp << 6 | (p[i] & 0x3F);
    }
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return n;
}

} // namespace

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = p[i];
        switch (c) {
        case '&':
            out += "&amp;";
            ++i;
            continue;
        case '<':
            out += "&lt;";
            ++i;
            continue;
        case '>':
            out += "&gt;";
            ++i;
            continue;
        case '"':
            out += "&quot;";
            ++i;
            continue;
        case '\'':
            out += "&#39;";
            ++i;
            continue;
        default:
            break;
        }
        // Tab and newline stay; a carriage return is replaced like the other control characters.
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
            out += replacement;
            ++i;
            continue;
        }
        size_t n = utf8_length(p + i, text.size() - i);
        if (n == 0) {
            out += replacement;
            // One byte is skipped, not the length its lead byte promised, so a good character
            // after a broken sequence survives: E2 82 41 gives two replacements and then "A".
            ++i;
            continue;
        }
        out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

} // namespace vexmo

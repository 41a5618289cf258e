// SPDX-License-Identifier: MIT
#include "geo_text.h"

#include <cstdint>
#include <cstdio>

namespace vexgeo {

// Reads p[0] before looking at left, so the caller must pass at least one byte. A length of 0 in
// the result means a bad or cut-off sequence.
code_point next_code_point(const unsigned char *p, size_t left) {
    unsigned char c = p[0];
    size_t n;
    uint32_t cp;
    if (c < 0x80)
        return {1, c};
    // Starting at C2 rules out C0 and C1, which could only begin overlong two-byte forms. That is
    // why the range test below covers just three and four bytes.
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
        return {0, 0};
    if (left < n)
        return {0, 0};
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return {0, 0};
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = cp << 6 | (p[i] & 0x3F);
    }
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return {0, 0};
    return {n, cp};
}

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Calls put(code point, its bytes) for each character of text, with U+FFFD for a bad byte.
template <class Put> void for_each_code_point(std::string_view text, Put put) {
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    size_t i = 0;
    while (i < text.size()) {
        code_point c = next_code_point(p + i, text.size() - i);
        if (c.length == 0) {
            put(0xFFFD, replacement);
            // Only one byte is skipped, so the next is tried as a new start. E2 82 41 gives two
            // replacements and then "A", and the letter is not swallowed.
            ++i;
        } else {
            put(c.value, text.substr(i, c.length));
            i += c.length;
        }
    }
}

void append_reference(std::string &out, const char *format, uint32_t cp) {
    char text[16];
    int n = std::snprintf(text, sizeof text, format, unsigned(cp));
    out.append(text, size_t(n));
}

} // namespace

void append_json_string(std::string &out, std::string_view text) {
    out += '"';
    for_each_code_point(text, [&](uint32_t cp, std::string_view bytes) {
        if (cp == '"' || cp == '\\') {
            out += '\\';
            // Safe to narrow, as cp is one of two ASCII characters here.
            out += char(cp);
        } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
            append_reference(out, "\\u%04x", cp);
        } else {
            out += bytes;
        }
    });
    out += '"';
}

void append_xml_text(std::string &out, std::string_view text) {
    // The text is escaped in a single pass, so the & of a reference just written is not escaped
    // again.
    for_each_code_point(text, [&](uint32_t cp, std::string_view bytes) {
        switch (cp) {
        case '&':
            out += "&amp;";
            return;
        case '<':
            out += "&lt;";
            return;
        case '>':
            out += "&gt;";
            return;
        case '"':
            out += "&quot;";
            return;
        case '\'':
            out += "&#39;"; // HTML 4 has no &apos;
            return;
        case '\t':
        case '\n':
        case '\r':
            // Written in decimal, so a line feed becomes &#10;.
            append_reference(out, "&#%u;", cp);
            return;
        default:
            break;
        }
        // Tab, line feed and carriage return have already returned above, so this range holds only
        // the control characters that XML 1.0 forbids.
        if (cp < 0x20 || cp == 0xFFFE || cp == 0xFFFF)
            out += replacement;
        else
            out += bytes;
    });
}

} // namespace vexgeo

// SPDX-License-Identifier: MIT
#include "html_escape.h"

#include <cstdint>
#include <cstdio>

#include "geo_text.h"

namespace vexmo {

namespace {

// Rewrites arbitrary bytes for two places in a page: html_escape for markup and attribute values,
// json_string for JSON inside a script element. The first steps through whole code points and
// replaces what does not decode; the second goes byte by byte.
constexpr const char *replacement = "\xEF\xBF\xBD";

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
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
            out += replacement;
            ++i;
            continue;
        }
        // A length of 0 means no valid code point starts here. Skipping just one byte lets
        // decoding resume at the next, so a good character after a bad byte survives.
        size_t n = vexgeo::next_code_point(p + i, text.size() - i).length;
        if (n == 0) {
            out += replacement;
            ++i;
            continue;
        }
        out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // Without the uint8_t cast, bytes from 0x80 up would be negative where char is signed, and
        // would be escaped as control characters.
        if (c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' || uint8_t(c) < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", unsigned(uint8_t(c)));
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace vexmo

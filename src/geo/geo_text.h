// SPDX-License-Identifier: MIT
// Text escaped for the writers' two languages. Both pass well-formed UTF-8 through and put
// U+FFFD in place of each byte that does not start one.
#ifndef VEXGEO_GEO_TEXT_H
#define VEXGEO_GEO_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexgeo {

struct code_point {
    size_t length; // 0: no well-formed sequence here
    uint32_t value;
};

// The well-formed UTF-8 sequence at p, left bytes long (RFC 3629: no overlongs, no
// surrogates, at most U+10FFFF).
code_point next_code_point(const unsigned char *p, size_t left);

// Appends text as a JSON string, quotes included: " and \ escaped, C0 and C1 control
// characters and DEL as \u00XX.
void append_json_string(std::string &out, std::string_view text);

// Appends text for XML element content, an attribute value or HTML: & < > " ' as references,
// tab, line feed and carriage return as character references (so no reader folds them), other
// characters XML 1.0 does not allow (the rest of C0, U+FFFE, U+FFFF) as U+FFFD.
void append_xml_text(std::string &out, std::string_view text);

} // namespace vexgeo

#endif

// SPDX-License-Identifier: MIT
// Text from an instrument or a file, made safe to place in HTML text and attribute values.
#ifndef VEXMO_HTML_ESCAPE_H
#define VEXMO_HTML_ESCAPE_H

#include <string>
#include <string_view>

namespace vexmo {

// & < > " ' become entities; control characters and bytes that are not UTF-8 become U+FFFD, so
// that any bytes give well-formed, inert text.
std::string html_escape(std::string_view text);

// A JSON string of text that cannot end the <script> element it sits in (" \\ < > & and
// control characters as \\u escapes; other bytes as they are).
std::string json_string(std::string_view text);

} // namespace vexmo

#endif

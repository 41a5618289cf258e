// SPDX-License-Identifier: MIT
// Text from a folder's files or from an instrument, made safe to show on a terminal.
#ifndef VEXMO_TERMINAL_TEXT_H
#define VEXMO_TERMINAL_TEXT_H

#include <string>
#include <string_view>
#include <vector>

namespace vexmo {

// text with every C0 control (line breaks and tabs too), DEL, C1 control (U+0080 to U+009F)
// and byte that is not part of well-formed UTF-8 written as a visible escape: \x1b for a byte,
// \u009b for a C1 code point. Other UTF-8 is kept as it is, so no escape sequence can reach the
// terminal. Safe text comes back unchanged.
std::string terminal_safe(std::string_view text);

// The longest text a message shows of one value the user typed.
inline constexpr size_t shown_value_chars = 60;

// terminal_safe(text) held to at most max_chars characters of it (an escape counts whole and is
// never split); a longer text is cut there and followed by "... (N bytes)".
std::string terminal_safe(std::string_view text, size_t max_chars);

// message, safe, with every occurrence of a typed value whose safe form is longer than
// shown_value_chars shown cut, so that a value echoed by a message cannot flood the terminal.
// A typed "--name=value" stands for its value too.
std::string with_values_cut(std::string_view message, const std::vector<std::string> &typed);

} // namespace vexmo

#endif

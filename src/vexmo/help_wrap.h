// SPDX-License-Identifier: MIT
// The command-line help at the terminal's width: CLI11 puts each description on one line,
// however long, which the terminal then breaks in the middle of words.
#ifndef VEXMO_HELP_WRAP_H
#define VEXMO_HELP_WRAP_H

#include <cstddef>
#include <string>

namespace vexmo {

// The narrowest width help is wrapped at: below it the description column has no room.
inline constexpr size_t narrowest_help_width = 40;

// text with every line longer than width (at least narrowest_help_width) columns broken between
// words. A continued line is indented to where the line's description starts (the text after
// the name and a run of two spaces), else to the line's own indent. A word longer than the room
// stays whole; columns are counted in UTF-8 characters.
std::string wrap_help(const std::string &text, size_t width);

} // namespace vexmo

#endif

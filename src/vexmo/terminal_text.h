// SPDX-License-Identifier: MIT
// Text from a folder's files or from an instrument, made safe to show on a terminal.
#ifndef VEXMO_TERMINAL_TEXT_H
#define VEXMO_TERMINAL_TEXT_H

#include <string>
#include <string_view>

namespace vexmo {

// text with every C0 control (line breaks and tabs too), DEL, C1 control (U+0080 to U+009F)
// and byte that is not part of well-formed UTF-8 written as a visible escape: \x1b for a byte,
// \u009b for a C1 code point. Other UTF-8 is kept as it is, so no escape sequence can reach the
// terminal.
std::string terminal_safe(std::string_view text);

} // namespace vexmo

#endif

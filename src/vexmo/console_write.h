// SPDX-License-Identifier: MIT
// UTF-8 text onto stdout or stderr so that every letter shows: a Windows console is written in
// UTF-16 (its narrow form reads bytes in the console's code page); a file, a pipe or a POSIX
// terminal gets the UTF-8 bytes.
#ifndef VEXMO_CONSOLE_WRITE_H
#define VEXMO_CONSOLE_WRITE_H

#include <cstdio>
#include <string_view>

namespace vexmo {

void console_write(std::FILE *stream, std::string_view text);

} // namespace vexmo

#endif

// SPDX-License-Identifier: MIT
// What the program was started with, in UTF-8: its arguments and its environment. Windows
// holds both in UTF-16 and gives the narrow forms in the ANSI code page, which loses every
// letter beyond it.
#ifndef VEXMO_COMMAND_LINE_H
#define VEXMO_COMMAND_LINE_H

#include <optional>
#include <string>
#include <vector>

namespace vexmo {

// The arguments, the program's name first; argc and argv are main's, used where the platform
// keeps no other form.
std::vector<std::string> utf8_arguments(int argc, char **argv);

// The environment variable name, or nothing when it is not set.
std::optional<std::string> utf8_environment(const char *name);

} // namespace vexmo

#endif

// SPDX-License-Identifier: MIT
// POSIX hands bytes over as they are; UTF-8 or not, they are passed on unchanged.
#include "command_line.h"

#include <cstdlib>

namespace vexmo {

std::vector<std::string> utf8_arguments(int argc, char **argv) {
    return std::vector<std::string>(argv, argv + argc);
}

std::optional<std::string> utf8_environment(const char *name) {
    if (const char *value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

} // namespace vexmo

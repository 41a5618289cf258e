// SPDX-License-Identifier: MIT
#include "terminal_width.h"

#include <cstdlib>
#include <string>

namespace vexmo {

size_t columns_from_env() {
    const char *text = std::getenv("COLUMNS");
    if (!text || !*text)
        return 0;
    char *end = nullptr;
    unsigned long n = std::strtoul(text, &end, 10);
    return *end == '\0' && text[0] != '-' && n > 0 && n < 100000 ? size_t(n) : 0;
}

} // namespace vexmo

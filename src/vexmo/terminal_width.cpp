// SPDX-License-Identifier: MIT
#include "terminal_width.h"

#include <cstdlib>
#include <string>

#include "decimal.h"

namespace vexmo {

// An unset variable, text that parse_decimal refuses and a zero all come back as 0.
size_t columns_from_env() {
    const char *text = std::getenv("COLUMNS");
    size_t n = 0;
    return text && vexmo_common::parse_decimal(text, size_t(99999), n) && n > 0 ? n : 0;
}

} // namespace vexmo

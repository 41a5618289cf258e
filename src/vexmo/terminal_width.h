// SPDX-License-Identifier: MIT
// How many columns the terminal on stderr has, for lines that must not wrap.
#ifndef VEXMO_TERMINAL_WIDTH_H
#define VEXMO_TERMINAL_WIDTH_H

#include <cstddef>

namespace vexmo {

// COLUMNS when it holds a number from 1 on, else the width of stderr's terminal, else 80.
size_t terminal_columns();

// COLUMNS as a width; 0 when unset or not a number from 1 on.
size_t columns_from_env();

} // namespace vexmo

#endif

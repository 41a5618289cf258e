// SPDX-License-Identifier: MIT
#include "standard_input.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace vexmo {

void binary_standard_input() { _setmode(_fileno(stdin), _O_BINARY); }

} // namespace vexmo

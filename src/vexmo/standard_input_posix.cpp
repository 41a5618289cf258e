// SPDX-License-Identifier: MIT
// POSIX reads every stream as bytes.
#include "standard_input.h"

namespace vexmo {

void binary_standard_input() {}

} // namespace vexmo

// SPDX-License-Identifier: MIT
// Windows names no holder of a COM port to other processes.
#include "session.h"

namespace vexmo {

std::string device_holder(const std::string &) { return {}; }

} // namespace vexmo

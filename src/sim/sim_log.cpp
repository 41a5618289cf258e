// SPDX-License-Identifier: MIT
#include "sim_log.h"

#include <cstdio>

namespace vexsim {

std::string record_name(int index) {
    if (index == -1)
        return "meas/last.dat";
    char name[40];
    // The precision pads but does not cut: 7 gives "meas/meas0007.dat", 12345 gives
    // "meas/meas12345.dat".
    std::snprintf(name, sizeof name, "meas/meas%.4d.dat", index);
    return name;
}

} // namespace vexsim

// SPDX-License-Identifier: MIT
// One position fix of a receiver, with the quality it reported; a field the receiver did not
// give stays empty, never guessed.
#ifndef VEXMO_FIX_H
#define VEXMO_FIX_H

#include <optional>

namespace vexmo {

struct fix {
    double t = 0;                   // UTC, seconds since 1970, fractions kept
    double lat = 0, lon = 0;        // degrees, WGS 84
    std::optional<double> alt;      // metres
    std::optional<double> eph, epv; // horizontal and vertical error estimates, metres
    int mode = 0;                   // 2: 2D, 3: 3D
    std::optional<int> satellites;  // used in the fix
};

} // namespace vexmo

#endif

// SPDX-License-Identifier: MIT
// One quantity against the instrument's local time of day as an inline SVG, the axis fitted to
// the readings' times (whole ticks of 15 minutes to 6 hours, at most eight).
// Few readings are drawn as dots; more are binned by minute, each minute drawn as a bar from its
// smallest to its largest value with a tick at its mean, so that the marks stay bounded
// (at most 1,440 bars) whatever the log holds.
#ifndef VEXMO_SVG_TIME_OF_DAY_H
#define VEXMO_SVG_TIME_OF_DAY_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "svg_scale.h"

namespace vexmo {

// Up to this many readings are dots; beyond it minutes.
inline constexpr size_t max_time_dots = 1500;

struct time_series {
    std::vector<int32_t> seconds; // since midnight, 0 to 86399; -1: no valid time of day
    std::vector<float> values;    // one per reading
};

// Readings whose time is -1, or whose value the scale does not draw, are left out. Dots sit at
// x = left + (right - left) * (seconds - from) / (to - from), data-xmap holding
// "left right from to" (seconds since midnight), a minute's bar at the middle of its minute; y as
// "lo hi top bottom" of data-ymap says, over log10 of the value when data-log is 1.
// data-mode is "dots" or "minutes"; data-drawn counts the readings drawn. y_title and label are
// plain text; escaped here.
std::string svg_time_of_day(const time_series &series, const value_scale &scale,
                            const std::string &y_title, const std::string &label);

} // namespace vexmo

#endif

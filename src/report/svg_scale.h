// SPDX-License-Identifier: MIT
// What the report's value plots share: whether a quantity is drawn on a log scale, its ticks,
// and numbers written into SVG.
#ifndef VEXMO_SVG_SCALE_H
#define VEXMO_SVG_SCALE_H

#include <string>
#include <vector>

namespace vexmo {

// The finite values of one quantity and how they are drawn: on a log scale when the middle 90 %
// of the positive ones (5th to 95th percentile) span more than two decades and at most a tenth
// of the values are <= 0 (which are then left out and counted), else linearly.
struct value_scale {
    bool log = false;
    double min = 0, max = 0; // of the values drawn; in value units, also on a log scale
    size_t drawn = 0;        // values inside the scale
    size_t not_finite = 0;   // NaN and infinities, never drawn
    size_t not_positive = 0; // left out by a log scale
};

value_scale choose_scale(const std::vector<float> &values);
value_scale choose_scale(const std::vector<double> &values);

// Whether the scale draws v (finite, and positive on a log scale).
bool on_scale(const value_scale &s, double v);

struct scale_tick {
    double value; // in value units
    std::string label;
};

// Ticks from lo to hi: round steps from nice_axis, or on a log scale whole decades (every
// second or more when there are many), at most a dozen.
std::vector<scale_tick> scale_ticks(double lo, double hi, bool log);

// "12.35": SVG coordinates, two decimals.
std::string svg_num(double v);
// "%.17g": a double that reads back exactly, for data attributes.
std::string exact_num(double v);

} // namespace vexmo

#endif

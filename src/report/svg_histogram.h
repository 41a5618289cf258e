// SPDX-License-Identifier: MIT
// A histogram of one quantity's values as an inline SVG. Bins are even, linear or, when the
// positive values span more than two decades, over their logarithm, of a round width (1, 2 or 5
// times a power of ten) no wider than the Freedman-Diaconis rule gives, nor than gives
// min(sqrt(n), 10) bins (the square-root rule then, or when the quartiles coincide).
#ifndef VEXMO_SVG_HISTOGRAM_H
#define VEXMO_SVG_HISTOGRAM_H

#include <cstddef>
#include <string>
#include <vector>

#include "svg_scale.h"

namespace vexmo {

inline constexpr size_t max_histogram_bins = 50;

struct histogram {
    value_scale scale;
    std::vector<double> edges;  // ascending, bins + 1, in value units; empty when nothing to draw
    std::vector<size_t> counts; // bin i holds edges[i] <= v < edges[i + 1]; the last one also
                                // its upper edge
    const char *rule = "";      // how the bin width was chosen, for the caption
};

// Bins the values the scale draws (see choose_scale), 1 to max_histogram_bins of them.
histogram make_histogram(const std::vector<float> &values);

// The histogram with counts on the y axis; each bar carries data-lo, data-hi (exact edges) and
// data-count. x_title and label are plain text; escaped here.
std::string svg_histogram(const histogram &h, const std::string &x_title, const std::string &label);

} // namespace vexmo

#endif

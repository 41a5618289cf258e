// SPDX-License-Identifier: MIT
// An inline SVG plot of one point series: both values against the point index, each on its own
// vertical axis, marked points drawn apart. The plotted values and the axis mappings are kept in
// data attributes, so that a reader (or a test) can tell what each vertex stands for.
#ifndef VEXMO_SVG_PLOT_H
#define VEXMO_SVG_PLOT_H

#include <string>
#include <vector>

namespace vexmo {

struct axis_scale {
    double lo, hi, step; // lo and hi are whole multiples of step; lo < hi
};

// Round axis ends and a tick step of 1, 2 or 5 times a power of ten, about five ticks, around
// the finite values from min to max; 0 to 1 when there are none.
axis_scale nice_axis(double min, double max);

// A tick's text with as many decimals as the step needs.
std::string tick_label(double value, double step);

struct series_plot {
    std::vector<float> a, b;             // one per point
    std::vector<bool> marked;            // one per point
    std::string a_title, b_title, label; // plain text; escaped here
};

// Point i sits at x = left + (right - left) * (i + 0.5) / n, a value v of a at
// y = bottom - (v - lo) / (hi - lo) * (bottom - top), the same for b; data-xmap holds
// "left right", data-ya and data-yb "lo hi top bottom". Values that are not finite are not
// drawn; a polyline ends before them. n must be at least 1.
std::string svg_series_plot(const series_plot &plot);

// The <defs> (point markers) the plots refer to; once per page, before the first plot.
std::string svg_plot_defs();

} // namespace vexmo

#endif

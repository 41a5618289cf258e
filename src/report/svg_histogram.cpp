// SPDX-License-Identifier: MIT
#include "svg_histogram.h"

#include <algorithm>
#include <cmath>

#include "html_escape.h"
#include "record_csv.h"
#include "svg_plot.h"

namespace vexmo {

namespace {

// Sorts readings into bins, then draws the bins as bars. make_histogram takes its scale from
// choose_scale, works out the bin width in t (the value or its log10) and stores the edges
// converted back to value units. svg_histogram takes the same log again to place them, so equal
// steps in t give bars of equal width. The histogram struct is all that passes between the two,
// and empty counts in it lead to an SVG with a title and no axes.
constexpr double width = 400, height = 230;
constexpr double left = 58, right = 374, top = 12, bottom = 178;

// The largest step of 1, 2 or 5 times a power of ten that is at most raw.
double round_step(double raw) {
    // raw must be positive, or the logarithm has no usable result. For 0.37 the power of ten is
    // 0.1: 0.5 is too large, 0.2 fits and is returned.
    double mag = std::pow(10, std::floor(std::log10(raw)));
    for (double m : {5.0, 2.0, 1.0})
        if (m * mag <= raw * (1 + 1e-12))
            return m * mag;
    return mag;
}

// The next larger such step.
double next_step(double step) {
    // The 1e-9 keeps a step such as 0.001 in its own decade if its log10 comes out just under -3.
    // Otherwise m would be 10 and the same step would come back, so the caller's loop would not
    // advance.
    double mag = std::pow(10, std::floor(std::log10(step) + 1e-9));
    double m = step / mag;
    return (m < 1.5 ? 2 : m < 3.5 ? 5 : 10) * mag;
}

// Interpolates linearly between neighbours of a sorted, non-empty vector (size() - 1 would wrap on
// an empty one). With four values and q = 0.75, at is 2.25: a quarter of the way from sorted[2] to
// sorted[3].
double quantile(const std::vector<double> &sorted, double q) {
    double at = q * double(sorted.size() - 1);
    size_t i = size_t(at);
    double frac = at - double(i);
    return i + 1 < sorted.size() ? sorted[i] + frac * (sorted[i + 1] - sorted[i]) : sorted[i];
}

} // namespace

histogram make_histogram(const std::vector<float> &values) {
    histogram h;
    h.scale = choose_scale(values);
    const value_scale &s = h.scale;
    if (s.drawn == 0)
        return h;
    // Bins are even in t: the value, or its logarithm on a log scale.
    std::vector<double> t;
    t.reserve(s.drawn);
    for (float v : values)
        if (on_scale(s, v))
            t.push_back(s.log ? std::log10(double(v)) : double(v));
    std::sort(t.begin(), t.end());
    double t_lo = t.front(), t_hi = t.back(), range = t_hi - t_lo;
    if (range == 0 || !std::isfinite(range)) {
        // One value (or a range too wide for a double): one bin around it.
        axis_scale a = nice_axis(s.min, s.max);
        h.edges = {a.lo, a.hi};
        h.counts = {s.drawn};
        h.rule = "one bin: every value is the same";
        return h;
    }
    double n = double(t.size());
    double iqr = quantile(t, 0.75) - quantile(t, 0.25);
    // Few values make wide Freedman-Diaconis bins: at least sqrt(n) of them, up to ten.
    double raw = 2 * iqr / std::cbrt(n);
    double fewest = range / std::min(std::ceil(std::sqrt(n)), 10.0);
    h.rule = "bin width by the Freedman-Diaconis rule";
    // The negated test also catches quartiles that coincide. With n = 64, range 3 and iqr 1, raw
    // is 0.5 but fewest is 3 / 8 = 0.375, so 0.375 is used and round_step makes it 0.2.
    if (!(raw > 0) || raw > fewest) {
        raw = raw > 0 ? fewest
                      : range / std::min(std::ceil(std::sqrt(n)), double(max_histogram_bins));
        h.rule = "bin count by the square-root rule";
    }
    double step = round_step(raw), lo = 0;
    size_t bins = 0;
    for (int tries = 0; tries < 64; ++tries) {
        // The start moves with the step, so the edges stay multiples of it. The + 1 gives a top
        // value that lies on an edge a bin of its own: t from 0 to 10 by 2 makes 6 bins.
        lo = std::floor(t_lo / step) * step;
        double b = std::floor((t_hi - lo) / step) + 1;
        // Compared as a double, so a huge count is rejected before the cast to size_t.
        if (b <= double(max_histogram_bins)) {
            bins = size_t(b);
            break;
        }
        step = next_step(step);
    }
    if (bins == 0) { // not reached for finite floats; kept so a bad step never loops or overflows
        bins = 1;
        lo = t_lo;
        step = range;
    }
    h.edges.resize(bins + 1);
    for (size_t i = 0; i <= bins; ++i) {
        double e = lo + double(i) * step;
        h.edges[i] = s.log ? std::pow(10, e) : e;
    }
    // Rounding must not leave a value outside the ends.
    h.edges.front() = std::min(h.edges.front(), s.min);
    h.edges.back() = std::max(h.edges.back(), s.max);
    h.counts.assign(bins, 0);
    for (float f : values) {
        if (!on_scale(s, f))
            continue;
        // Searching the stored edges keeps the counts in line with them. With edges 0, 2, 4, the
        // value 2 goes to bin 1; 4 finds no greater edge, giving index 2, which the clamp brings
        // back to bin 1.
        auto it = std::upper_bound(h.edges.begin(), h.edges.end(), double(f));
        size_t i = size_t(std::max<ptrdiff_t>(it - h.edges.begin() - 1, 0));
        ++h.counts[std::min(i, bins - 1)];
    }
    return h;
}

std::string svg_histogram(const histogram &h, const std::string &x_title,
                          const std::string &label) {
    std::string out = "<svg class=\"hist\" viewBox=\"0 0 " + svg_num(width) + " " +
                      svg_num(height) + "\" role=\"img\" aria-label=\"" + html_escape(label) +
                      "\" data-log=\"" + (h.scale.log ? "1" : "0") + "\" data-xmap=\"" +
                      svg_num(left) + " " + svg_num(right) + "\">";
    out += "<title>" + html_escape(label) + "</title>";
    if (h.counts.empty())
        return out + "</svg>";
    bool log = h.scale.log;
    auto t = [&](double v) { return log ? std::log10(v) : v; };
    double t_lo = t(h.edges.front()), t_hi = t(h.edges.back());
    auto map_x = [&](double v) { return left + (t(v) - t_lo) / (t_hi - t_lo) * (right - left); };
    size_t most = *std::max_element(h.counts.begin(), h.counts.end());
    axis_scale ya = nice_axis(0, double(most));
    // Counts need whole ticks: a step of 0.5 becomes 1. hi is then raised to a multiple of the
    // step and is at least one step, so map_y does not divide by zero.
    ya.step = std::max(1.0, std::round(ya.step));
    ya.hi = std::max(std::ceil(ya.hi / ya.step) * ya.step, ya.step);
    auto map_y = [&](double c) { return bottom - c / ya.hi * (bottom - top); };

    std::string bars;
    for (size_t i = 0; i < h.counts.size(); ++i) {
        double x0 = map_x(h.edges[i]), x1 = map_x(h.edges[i + 1]), y = map_y(double(h.counts[i]));
        bars += "<rect class=\"bar\" x=\"" + svg_num(x0) + "\" y=\"" + svg_num(y) + "\" width=\"" +
                svg_num(std::max(x1 - x0, 0.0)) + "\" height=\"" + svg_num(bottom - y) +
                "\" data-lo=\"" + exact_num(h.edges[i]) + "\" data-hi=\"" +
                exact_num(h.edges[i + 1]) + "\" data-count=\"" + std::to_string(h.counts[i]) +
                "\"><title>" + vexrec::format_float(float(h.edges[i])) + " to " +
                vexrec::format_float(float(h.edges[i + 1])) + ": " + std::to_string(h.counts[i]) +
                "</title></rect>";
    }
    out += "<g class=\"bars\">" + bars + "</g>";

    std::string ax = "<g class=\"ax\"><line x1=\"" + svg_num(left) + "\" y1=\"" + svg_num(bottom) +
                     "\" x2=\"" + svg_num(right) + "\" y2=\"" + svg_num(bottom) +
                     "\"/><line x1=\"" + svg_num(left) + "\" y1=\"" + svg_num(top) + "\" x2=\"" +
                     svg_num(left) + "\" y2=\"" + svg_num(bottom) + "\"/>";
    for (const auto &tick : scale_ticks(h.edges.front(), h.edges.back(), log)) {
        double x = map_x(tick.value);
        ax += "<line x1=\"" + svg_num(x) + "\" y1=\"" + svg_num(bottom) + "\" x2=\"" + svg_num(x) +
              "\" y2=\"" + svg_num(bottom + 5) + "\"/><text x=\"" + svg_num(x) + "\" y=\"" +
              svg_num(bottom + 17) + "\" text-anchor=\"middle\">" + html_escape(tick.label) +
              "</text>";
    }
    for (double c = 0; c <= ya.hi + 1e-9; c += ya.step) {
        double y = map_y(c);
        ax += "<line x1=\"" + svg_num(left - 5) + "\" y1=\"" + svg_num(y) + "\" x2=\"" +
              svg_num(left) + "\" y2=\"" + svg_num(y) + "\"/><text x=\"" + svg_num(left - 8) +
              "\" y=\"" + svg_num(y + 4) + "\" text-anchor=\"end\">" + tick_label(c, ya.step) +
              "</text>";
    }
    ax += "<text class=\"title\" x=\"" + svg_num((left + right) / 2) + "\" y=\"" +
          svg_num(bottom + 38) + "\" text-anchor=\"middle\">" + html_escape(x_title) +
          (log ? " (log scale)" : "") + "</text><text class=\"title\" transform=\"translate(14 " +
          svg_num((top + bottom) / 2) +
          ") rotate(-90)\" text-anchor=\"middle\">readings</text></g>";
    return out + ax + "</svg>";
}

} // namespace vexmo

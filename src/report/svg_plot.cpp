// SPDX-License-Identifier: MIT
#include "svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "html_escape.h"
#include "record_csv.h"

namespace vexmo {

namespace {

// Builds the SVG text for a plot of two value lists against the point index. svg_series_plot fits
// an axis to each list through value_axis and nice_axis, then appends the x axis, both y axes, the
// polylines and the squares of marked points, so that later parts are painted over earlier ones.
// Every mark is placed through map_x and map_y over the same plot rectangle, which keeps lines,
// ticks and squares aligned. The functions share only constants and hand their results on as
// strings.
constexpr double width = 560, height = 250;
constexpr double left = 70, right = 490, top = 14, bottom = 200;
constexpr int max_ticks = 12;

std::string num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

// 17 significant digits let a reader of the data attribute recover the exact doubles, which the
// two decimals of num would not.
std::string format_scale(const axis_scale &s) {
    char text[96];
    std::snprintf(text, sizeof text, "%.17g %.17g", s.lo, s.hi);
    return text;
}

// SVG's y grows downward, so lo lands on bottom and hi on top: on an axis of 0 to 10, the value 5
// gives 200 - 0.5 * 186 = 107. The division needs hi > lo.
double map_y(double v, const axis_scale &s) {
    return bottom - (v - s.lo) / (s.hi - s.lo) * (bottom - top);
}

// Each point sits in the middle of its own slot, so the outer points keep clear of the two
// vertical axes. With n = 4 a slot is 105 wide and the points sit at 122.5, 227.5, 332.5 and
// 437.5; a single point sits at 280.
double map_x(size_t i, size_t n) { return left + (right - left) * (double(i) + 0.5) / double(n); }

axis_scale value_axis(const std::vector<float> &values) {
    // With no finite value these stay infinite, which nice_axis answers with its default axis.
    double lo = INFINITY, hi = -INFINITY;
    for (float v : values)
        if (std::isfinite(v)) {
            lo = std::min(lo, double(v));
            hi = std::max(hi, double(v));
        }
    return nice_axis(lo, hi);
}

// The polylines of one value, broken where a value is not finite. A run of one point repeats
// it, so that its marker is drawn.
std::string polylines(const std::vector<float> &values, const axis_scale &s, const char *cls) {
    std::string out, run;
    size_t count = 0;
    auto flush = [&] {
        if (count == 1)
            run += ' ' + run;
        // Several non-finite values in a row, or one at the start, flush an empty run, which must
        // not leave an empty polyline.
        if (count > 0)
            out += std::string("<polyline class=\"") + cls + "\" points=\"" + run + "\"/>";
        run.clear();
        count = 0;
    };
    // The index counts skipped values too, so a gap keeps its width: 1, NaN, 2, 3 gives a
    // one-point run in slot 0 and a two-point run in slots 2 and 3.
    for (size_t i = 0; i < values.size(); ++i) {
        if (!std::isfinite(values[i])) {
            flush();
            continue;
        }
        if (count++)
            run += ' ';
        run += num(map_x(i, values.size())) + ',' + num(map_y(values[i], s));
    }
    // The last run has no non-finite value behind it to end it.
    flush();
    return out;
}

// Values that are not finite get an entry as well, so an entry's position in the list is the
// point's index.
std::string value_list(const std::vector<float> &values) {
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i)
            out += ' ';
        out += vexrec::format_float(values[i]);
    }
    return out;
}

// Ticks, labels and the title of one vertical axis at x, labels on the side given.
std::string y_axis(const axis_scale &s, double x, bool on_left, const std::string &title,
                   const char *cls) {
    std::string out = "<g class=\"ax " + std::string(cls) + "\"><line x1=\"" + num(x) + "\" y1=\"" +
                      num(top) + "\" x2=\"" + num(x) + "\" y2=\"" + num(bottom) + "\"/>";
    // Index of the first multiple of step on the axis. Taking off 1e-9 keeps a quotient such as
    // 3.0000000001 at 3, where ceil alone would give 4 and lose the lowest tick.
    double first = std::ceil(s.lo / s.step - 1e-9);
    for (int k = 0; k < max_ticks; ++k) {
        // Multiplying a whole index, rather than adding step again and again, keeps rounding
        // errors from piling up.
        double v = (first + k) * s.step;
        // The small tolerance keeps the top tick when its product rounds to just above hi.
        if (v > s.hi + s.step * 1e-9)
            break;
        double y = map_y(v, s);
        double tick_end = on_left ? x - 5 : x + 5;
        out += "<line x1=\"" + num(x) + "\" y1=\"" + num(y) + "\" x2=\"" + num(tick_end) +
               "\" y2=\"" + num(y) + "\"/><text x=\"" + num(on_left ? x - 8 : x + 8) + "\" y=\"" +
               num(y + 4) + "\" text-anchor=\"" + (on_left ? "end" : "start") + "\">" +
               html_escape(tick_label(v, s.step)) + "</text>";
    }
    double tx = on_left ? 16 : width - 10;
    out += "<text class=\"title\" transform=\"translate(" + num(tx) + " " +
           num((top + bottom) / 2) + ") rotate(-90)\" text-anchor=\"middle\">" +
           html_escape(title) + "</text></g>";
    return out;
}

std::string x_axis(size_t n) {
    std::string out = "<g class=\"ax\"><line x1=\"" + num(left) + "\" y1=\"" + num(bottom) +
                      "\" x2=\"" + num(right) + "\" y2=\"" + num(bottom) + "\"/>";
    // Only the step of this axis is used; the ticks themselves start at index 0 and stop at n - 1.
    // As n is unsigned, n - 1 needs n to be at least 1.
    axis_scale s = nice_axis(0, double(n - 1));
    // Point indexes are whole, so the step must be too: for n = 3 nice_axis gives 0.5, which
    // becomes 1 and puts ticks at 0, 1 and 2.
    double step = std::max(1.0, std::round(s.step));
    for (int k = 0; k < max_ticks; ++k) {
        double i = k * step;
        if (i > double(n - 1))
            break;
        double x = map_x(size_t(i), n);
        out += "<line x1=\"" + num(x) + "\" y1=\"" + num(bottom) + "\" x2=\"" + num(x) +
               "\" y2=\"" + num(bottom + 5) + "\"/><text x=\"" + num(x) + "\" y=\"" +
               num(bottom + 18) + "\" text-anchor=\"middle\">" + tick_label(i, 1) + "</text>";
    }
    out += "<text class=\"title\" x=\"" + num((left + right) / 2) + "\" y=\"" + num(bottom + 40) +
           "\" text-anchor=\"middle\">point index</text></g>";
    return out;
}

} // namespace

// Divides the range into five, rounds that up to the next round step, then moves both ends outward
// to multiples of it. For 3 to 47, raw is 8.8, mag 1 and norm 8.8, so the step is 10 and the axis
// runs from 0 to 50.
axis_scale nice_axis(double min, double max) {
    if (!std::isfinite(min) || !std::isfinite(max) || min > max)
        return {0, 1, 0.2};
    // A single value would give a step of zero, so it gets room on both sides: 50 becomes 45 to
    // 55, which ends as an axis of 44 to 56 with step 2.
    if (min == max) {
        double pad = min == 0 ? 1 : std::fabs(min) * 0.1;
        min -= pad;
        max += pad;
    }
    double raw = (max - min) / 5;
    double mag = std::pow(10, std::floor(std::log10(raw)));
    double norm = raw / mag;
    double step = (norm <= 1 ? 1 : norm <= 2 ? 2 : norm <= 5 ? 5 : 10) * mag;
    double lo = std::floor(min / step) * step, hi = std::ceil(max / step) * step;
    // map_y divides by hi - lo, so the ends must differ even when rounding makes them meet.
    if (!(hi > lo))
        hi = lo + step;
    return {lo, hi, step};
}

std::string tick_label(double value, double step) {
    if (std::fabs(value) < step * 1e-6)
        value = 0; // no "-0" or 1e-17 from rounding
    char text[40];
    double mag = std::fabs(value);
    // Fixed decimals would make very large values long and would show very small steps as zeros,
    // so both get three significant digits.
    if (mag >= 1e7 || step < 1e-6)
        std::snprintf(text, sizeof text, "%.3g", value);
    else {
        // A step of 0.2 has a log10 of about -0.7, floored to -1, hence one decimal; a step of 50
        // gives -1, clamped to 0. The 1e-9 keeps a power of ten whose logarithm rounds slightly
        // low from gaining a decimal.
        int decimals = std::clamp(int(-std::floor(std::log10(step) + 1e-9)), 0, 6);
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
    }
    return text;
}

// The view boxes are centred on the origin, which is also the default reference point of a marker,
// so each symbol is centred on its vertex. Element ids hold for the whole page, so pa and pb must
// not be defined twice.
std::string svg_plot_defs() {
    return "<svg class=\"defs\" width=\"0\" height=\"0\" aria-hidden=\"true\"><defs>"
           "<marker id=\"pa\" viewBox=\"-4 -4 8 8\" markerWidth=\"6\" markerHeight=\"6\">"
           "<circle r=\"3\" fill=\"#1f5fbf\"/></marker>"
           "<marker id=\"pb\" viewBox=\"-4 -4 8 8\" markerWidth=\"7\" markerHeight=\"7\">"
           "<path d=\"M0-3.5L3.5 0 0 3.5-3.5 0z\" fill=\"#d9730d\"/></marker>"
           "</defs></svg>";
}

// The length of a sets n; b and marked are read by the same index, so they must be at least as
// long.
std::string svg_series_plot(const series_plot &plot) {
    size_t n = plot.a.size();
    axis_scale sa = value_axis(plot.a), sb = value_axis(plot.b);
    std::string marked;
    for (size_t i = 0; i < n; ++i)
        if (plot.marked[i]) {
            if (!marked.empty())
                marked += ' ';
            marked += std::to_string(i);
        }
    std::string out = "<svg class=\"plot\" viewBox=\"0 0 " + num(width) + " " + num(height) +
                      "\" role=\"img\" aria-label=\"" + html_escape(plot.label) + "\" data-n=\"" +
                      std::to_string(n) + "\" data-a=\"" + value_list(plot.a) + "\" data-b=\"" +
                      value_list(plot.b) + "\" data-m=\"" + marked + "\" data-xmap=\"" + num(left) +
                      " " + num(right) + "\" data-ya=\"" + format_scale(sa) + " " + num(top) + " " +
                      num(bottom) + "\" data-yb=\"" + format_scale(sb) + " " + num(top) + " " +
                      num(bottom) + "\">";
    out += "<title>" + html_escape(plot.label) + "</title>";
    out += x_axis(n) + y_axis(sa, left, true, plot.a_title, "a") +
           y_axis(sb, right, false, plot.b_title, "b");
    out += polylines(plot.a, sa, "a") + polylines(plot.b, sb, "b");
    // Marked points: an open square around each of their finite values.
    std::string squares;
    for (size_t i = 0; i < n; ++i) {
        if (!plot.marked[i])
            continue;
        double x = map_x(i, n);
        // Both values share the point's x but each uses its own axis. A marked point gets two
        // squares, one or none, depending on how many of its values are finite.
        for (auto [v, s] : {std::pair{plot.a[i], sa}, std::pair{plot.b[i], sb}}) {
            if (!std::isfinite(v))
                continue;
            double y = map_y(v, s);
            squares += "<rect x=\"" + num(x - 5) + "\" y=\"" + num(y - 5) +
                       "\" width=\"10\" height=\"10\" data-i=\"" + std::to_string(i) + "\"/>";
        }
    }
    if (!squares.empty())
        out += "<g class=\"mk\">" + squares + "</g>";
    out += "</svg>";
    return out;
}

} // namespace vexmo

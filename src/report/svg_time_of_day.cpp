// SPDX-License-Identifier: MIT
#include "svg_time_of_day.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "html_escape.h"
#include "svg_plot.h"

namespace vexmo {

namespace {

// Draws one quantity against the time of day as an SVG string. svg_time_of_day counts the readings
// that have both a time and a value on the scale, fits the two axes, writes the grid and labels,
// and then adds either a dot per reading or a bar and a mean tick per minute. The count, the time
// axis and both drawing loops apply the same test to a reading, so the mode, the axis and
// data-drawn match what is drawn. The two vectors of the series are read by one index and must be
// equally long.
constexpr double width = 400, height = 230;
constexpr double left = 58, right = 380, top = 12, bottom = 178;
constexpr int day_seconds = 86400;

// The axis spans whole ticks around the readings' times, so that a day of 09:00 to 17:00 is
// not drawn across 24 hours.
struct time_axis {
    int32_t from, to, step; // seconds since midnight; from < to, both multiples of step
};

// Widens the readings' times to whole hours, then takes the finest step that needs at most eight
// intervals. Readings from 07:30 to 18:20 become 07:00 to 19:00; one-hour steps would need 12
// intervals, so two-hour steps are used, from 06:00 to 20:00.
time_axis fit_time_axis(const time_series &series, const value_scale &scale) {
    int32_t first = day_seconds, last = -1;
    for (size_t i = 0; i < series.values.size(); ++i)
        if (series.seconds[i] >= 0 && on_scale(scale, series.values[i])) {
            first = std::min(first, series.seconds[i]);
            last = std::max(last, series.seconds[i]);
        }
    // No reading can be drawn, so the axis shows the whole day in steps of three hours.
    if (last < 0)
        return {0, day_seconds, 3 * 3600};
    // At most eight ticks; an hour at least, so that one reading still has an axis around it.
    const int32_t hours_from = first / 3600 * 3600,
                  hours_to = std::min(day_seconds, (last / 3600 + 1) * 3600);
    // Every step divides a day evenly, so an end capped at midnight is still a multiple of the
    // step.
    for (int32_t minutes : {15, 30, 60, 120, 180, 240, 360}) {
        const int32_t step = minutes * 60;
        const int32_t from = hours_from / step * step,
                      to = std::min(day_seconds, (hours_to + step - 1) / step * step);
        if ((to - from) / step <= 8)
            return {from, to, step};
    }
    return {0, day_seconds, 3 * 3600};
}

// The infinite starting values give way to the first reading added; n tells an empty minute from a
// used one.
struct minute_bin {
    double min = INFINITY, max = -INFINITY, sum = 0;
    size_t n = 0;
};

} // namespace

std::string svg_time_of_day(const time_series &series, const value_scale &scale,
                            const std::string &y_title, const std::string &label) {
    const bool log = scale.log;
    // On a log scale lo and hi below are exponents, so values must pass through this before they
    // are compared with them.
    auto t = [&](double v) { return log ? std::log10(v) : v; };
    size_t drawn = 0;
    for (size_t i = 0; i < series.values.size(); ++i)
        drawn += series.seconds[i] >= 0 && on_scale(scale, series.values[i]);
    double lo, hi;
    if (log) {
        // The axis covers whole decades: values from 0.03 to 45 give exponents -2 to 2. Raising hi
        // to at least lo + 1 keeps map_y from dividing by zero.
        lo = std::floor(std::log10(scale.min));
        hi = std::max(std::ceil(std::log10(scale.max)), lo + 1);
    } else {
        // Without drawn readings the infinities make nice_axis return its default of 0 to 1.
        axis_scale a = nice_axis(drawn ? scale.min : INFINITY, drawn ? scale.max : -INFINITY);
        lo = a.lo;
        hi = a.hi;
    }
    const time_axis span = fit_time_axis(series, scale);
    auto map_x = [&](double s) {
        return left + (right - left) * (s - span.from) / double(span.to - span.from);
    };
    auto map_y = [&](double v) { return bottom - (t(v) - lo) / (hi - lo) * (bottom - top); };
    const bool dots = drawn <= max_time_dots;

    std::string out = "<svg class=\"tod\" viewBox=\"0 0 " + svg_num(width) + " " + svg_num(height) +
                      "\" role=\"img\" aria-label=\"" + html_escape(label) + "\" data-mode=\"" +
                      (dots ? "dots" : "minutes") + "\" data-drawn=\"" + std::to_string(drawn) +
                      "\" data-log=\"" + (log ? "1" : "0") + "\" data-xmap=\"" + svg_num(left) +
                      " " + svg_num(right) + " " + std::to_string(span.from) + " " +
                      std::to_string(span.to) + "\" data-ymap=\"" + exact_num(lo) + " " +
                      exact_num(hi) + " " + svg_num(top) + " " + svg_num(bottom) + "\">";
    out += "<title>" + html_escape(label) + "</title>";

    std::string ax = "<g class=\"ax\">";
    // The end is included, so an axis that reaches the end of the day is labelled 24:00.
    for (int32_t at = span.from; at <= span.to; at += span.step) {
        double x = map_x(at);
        char text[16];
        std::snprintf(text, sizeof text, "%02d:%02d", int(at / 3600), int(at / 60 % 60));
        ax += "<line class=\"grid\" x1=\"" + svg_num(x) + "\" y1=\"" + svg_num(top) + "\" x2=\"" +
              svg_num(x) + "\" y2=\"" + svg_num(bottom + 5) + "\"/><text x=\"" + svg_num(x) +
              "\" y=\"" + svg_num(bottom + 17) + "\" text-anchor=\"middle\">" + text + "</text>";
    }
    ax += "<line x1=\"" + svg_num(left) + "\" y1=\"" + svg_num(bottom) + "\" x2=\"" +
          svg_num(right) + "\" y2=\"" + svg_num(bottom) + "\"/><line x1=\"" + svg_num(left) +
          "\" y1=\"" + svg_num(top) + "\" x2=\"" + svg_num(left) + "\" y2=\"" + svg_num(bottom) +
          "\"/>";
    // scale_ticks and map_y both take value units, so the exponents are turned back into values
    // first.
    double tick_lo = log ? std::pow(10, lo) : lo, tick_hi = log ? std::pow(10, hi) : hi;
    for (const auto &tick : scale_ticks(tick_lo, tick_hi, log)) {
        double y = map_y(tick.value);
        ax += "<line x1=\"" + svg_num(left - 5) + "\" y1=\"" + svg_num(y) + "\" x2=\"" +
              svg_num(left) + "\" y2=\"" + svg_num(y) + "\"/><text x=\"" + svg_num(left - 8) +
              "\" y=\"" + svg_num(y + 4) + "\" text-anchor=\"end\">" + html_escape(tick.label) +
              "</text>";
    }
    ax += "<text class=\"title\" x=\"" + svg_num((left + right) / 2) + "\" y=\"" +
          svg_num(bottom + 38) +
          "\" text-anchor=\"middle\">time of day (instrument clock)</text><text class=\"title\" "
          "transform=\"translate(14 " +
          svg_num((top + bottom) / 2) + ") rotate(-90)\" text-anchor=\"middle\">" +
          html_escape(y_title) + (log ? " (log)" : "") + "</text></g>";
    out += ax;
    // The empty plot still has its axes and labels, but no path without data.
    if (drawn == 0)
        return out + "</svg>";

    if (dots) {
        std::string d;
        for (size_t i = 0; i < series.values.size(); ++i) {
            double v = series.values[i];
            if (series.seconds[i] < 0 || !on_scale(scale, v))
                continue;
            // Each dot is a subpath of no length, which SVG paints only when the stroke has round
            // or square caps. All dots share one path element.
            d += 'M' + svg_num(map_x(series.seconds[i])) + ' ' + svg_num(map_y(v)) + "h0";
        }
        return out + "<path class=\"dots\" d=\"" + d + "\"/></svg>";
    }
    // One bin for each of the day's 1440 minutes; the largest valid time, 86399, falls into bin
    // 1439.
    std::vector<minute_bin> minutes(day_seconds / 60);
    for (size_t i = 0; i < series.values.size(); ++i) {
        double v = series.values[i];
        // This test must come before the binning: -1 / 60 is 0 in integer division, so readings
        // without a time would be counted in the minute after midnight.
        if (series.seconds[i] < 0 || !on_scale(scale, v))
            continue;
        minute_bin &m = minutes[size_t(series.seconds[i] / 60)];
        m.min = std::min(m.min, v);
        m.max = std::max(m.max, v);
        m.sum += v;
        ++m.n;
    }
    std::string spans, means;
    for (size_t k = 0; k < minutes.size(); ++k) {
        const minute_bin &m = minutes[k];
        if (!m.n)
            continue;
        // Half a minute is added to reach the middle: bin 605 is drawn at 10:05:30.
        double x = map_x(double(k) * 60 + 30);
        // Runs from the largest value straight down to the smallest. With a single value the bar
        // has no length, and the mean tick marks the minute.
        spans += 'M' + svg_num(x) + ' ' + svg_num(map_y(m.max)) + 'V' + svg_num(map_y(m.min));
        // The mean is taken of the values themselves and only then mapped, so on a log scale it is
        // still the arithmetic mean. The tick is 3 units wide, centred on x.
        means += 'M' + svg_num(x - 1.5) + ' ' + svg_num(map_y(m.sum / double(m.n))) + "h3";
    }
    return out + "<path class=\"spans\" d=\"" + spans + "\"/><path class=\"means\" d=\"" + means +
           "\"/></svg>";
}

} // namespace vexmo

// SPDX-License-Identifier: MIT
#include "svg_scale.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "svg_plot.h"

namespace vexmo {

namespace {

// Decides how a quantity's values are scaled and supplies the ticks and number formats for drawing
// them. One pass here counts the non-finite values, finds the extremes and collects the positive
// values, whose spread then decides between log and linear. on_scale repeats that decision value
// by value, so it must accept just the values counted in drawn. With no finite value, the scale
// keeps its defaults: linear, with drawn at 0.
template <class T> value_scale scale_of(const std::vector<T> &values) {
    value_scale s;
    double lo = INFINITY, hi = -INFINITY;
    std::vector<double> positive;
    size_t finite = 0;
    for (T f : values) {
        double v = f;
        if (!std::isfinite(v)) {
            ++s.not_finite;
            continue;
        }
        ++finite;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        if (v > 0)
            positive.push_back(v);
    }
    // The span is that of the positive values' middle 90 %: a few values near zero, as any
    // spread of values from about zero has, do not make a log scale. Nor does one that would
    // leave out more than a tenth of the values.
    bool log = false;
    // Whole-number arithmetic keeps the limit exact: 1 value of 10 at or below zero still allows a
    // log scale, 2 of 19 do not, as 20 > 19.
    if (positive.size() > 1 && (finite - positive.size()) * 10 <= finite) {
        size_t last = positive.size() - 1;
        // Rounding outward keeps small samples whole: 11 values give a = 0 and b = 10, so nothing
        // is trimmed, while 101 values give 5 and 95.
        size_t a = size_t(std::floor(0.05 * double(last))),
               b = size_t(std::ceil(0.95 * double(last)));
        std::nth_element(positive.begin(), positive.begin() + std::ptrdiff_t(a), positive.end());
        // Copied before the second nth_element, which may reorder the vector and put another value
        // at index a.
        double low = positive[a];
        std::nth_element(positive.begin(), positive.begin() + std::ptrdiff_t(b), positive.end());
        log = positive[b] > 100 * low;
    }
    s.log = log;
    if (log) {
        // The overall lo may be zero or negative, so the minimum is taken from the positive values
        // alone; hi is positive already.
        s.min = *std::min_element(positive.begin(), positive.end());
        s.max = hi;
        s.drawn = positive.size();
        s.not_positive = finite - positive.size();
    } else if (finite) {
        s.min = lo;
        s.max = hi;
        s.drawn = finite;
    }
    return s;
}

} // namespace

value_scale choose_scale(const std::vector<float> &values) { return scale_of(values); }
value_scale choose_scale(const std::vector<double> &values) { return scale_of(values); }

bool on_scale(const value_scale &s, double v) { return std::isfinite(v) && (!s.log || v > 0); }

std::vector<scale_tick> scale_ticks(double lo, double hi, bool log) {
    std::vector<scale_tick> out;
    // Written as a negation so that NaN ends up here too.
    if (!(lo <= hi) || !std::isfinite(lo) || !std::isfinite(hi))
        return out;
    if (!log) {
        axis_scale a = nice_axis(lo, hi);
        // Ticks stay inside lo to hi although nice_axis widens the range: 3 to 47 gives 10, 20, 30
        // and 40.
        double first = std::ceil(lo / a.step - 1e-9);
        for (int k = 0; k < 12; ++k) {
            double v = (first + k) * a.step;
            if (v > hi + a.step * 1e-9)
                break;
            out.push_back({v, tick_label(v, a.step)});
        }
        return out;
    }
    if (!(lo > 0))
        return out;
    int first = int(std::ceil(std::log10(lo) - 1e-9)),
        last = int(std::floor(std::log10(hi) + 1e-9));
    // Thins out the decades when there are many: exponents 0 to 10 give 10 / 8 + 1 = 2, so the
    // ticks are at 0, 2, 4, 6, 8 and 10. Up to eight decades are all labelled.
    int every = std::max(1, (last - first) / 8 + 1);
    for (int e = first; e <= last; e += every) {
        char text[16];
        // Exponents from -3 to 4 are written out, 0.001 to 10000, with as many decimals as a
        // negative exponent needs.
        if (e >= -3 && e <= 4)
            std::snprintf(text, sizeof text, "%.*f", e < 0 ? -e : 0, std::pow(10.0, e));
        else
            std::snprintf(text, sizeof text, "1e%d", e);
        out.push_back({std::pow(10.0, e), text});
    }
    return out;
}

std::string svg_num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

std::string exact_num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

} // namespace vexmo

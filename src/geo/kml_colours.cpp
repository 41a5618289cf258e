// SPDX-License-Identifier: MIT
#include <charconv>
#include <cmath>

#include "geo_writers.h"

namespace vexgeo {

namespace {

// A sequential scale (viridis' colours), dark for small values, light for large; grey for none.
constexpr kml_colour_class classes[] = {
    {"colour_none", "no value", "ff999999", "#999999"},
    {"colour_below_0.001", "below 0.001", "ff540144", "#440154"},
    {"colour_0.001", "0.001 to 0.01", "ff833944", "#443983"},
    {"colour_0.01", "0.01 to 0.1", "ff8e6831", "#31688e"},
    {"colour_0.1", "0.1 to 1", "ff8c9121", "#21918c"},
    {"colour_1", "1 to 10", "ff79b735", "#35b779"},
    {"colour_10", "10 to 100", "ff43d790", "#90d743"},
    {"colour_100", "100 and above", "ff25e7fd", "#fde725"},
};

} // namespace

std::span<const kml_colour_class> kml_colour_classes() { return classes; }

size_t kml_colour_class_of(std::string_view field) {
    double v = 0;
    const char *end = field.data() + field.size();
    const auto [stop, ec] = std::from_chars(field.data(), end, v);
    if (field.empty() || ec != std::errc() || stop != end || !std::isfinite(v))
        return 0;
    const double m = std::fabs(v);
    // Each class from its lower bound on: 0.001 is the first of "0.001 to 0.01".
    constexpr double lower_bounds[] = {0.001, 0.01, 0.1, 1, 10, 100};
    size_t k = 1;
    for (double bound : lower_bounds)
        k += m >= bound;
    return k;
}

} // namespace vexgeo

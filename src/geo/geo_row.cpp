// SPDX-License-Identifier: MIT
#include "geo_row.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace vexgeo {

void check_row(const std::vector<column> &columns, std::span<const std::string> fields,
               const point_fix &where) {
    // Checked before anything is written, so a caller can pair fields with columns by index
    // without a bounds test.
    if (fields.size() != columns.size())
        throw std::invalid_argument("a row of " + std::to_string(fields.size()) + " fields for " +
                                    std::to_string(columns.size()) + " columns");
    // The negated tests also refuse NaN.
    if (!(std::fabs(where.lat) <= 90) || !(std::fabs(where.lon) <= 180))
        throw std::invalid_argument("a position outside latitude -90..90, longitude -180..180");
    // A missing elevation is valid. One that is present must be finite, with no range limit.
    if (where.ele && !std::isfinite(*where.ele))
        throw std::invalid_argument("an elevation that is not a finite number");
}

void append_double(std::string &out, double v) {
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    (void)ec; // 32 characters hold any double's shortest form
    // to_chars writes no terminating zero, so the end pointer marks the length. It ignores the
    // locale, and tiny values may come out as 1e-07.
    out.append(text, end);
}

void append_coordinates(std::string &out, const point_fix &where) {
    // Longitude goes first: lat 52.5 and lon 13.4 give "13.4,52.5".
    append_double(out, where.lon);
    out += ',';
    append_double(out, where.lat);
    if (where.ele) {
        out += ',';
        append_double(out, *where.ele);
    }
}

} // namespace vexgeo

// SPDX-License-Identifier: MIT
// Positions by time: a binary search for the neighbours, then a straight line between them.
#include "track.h"

#include <algorithm>
#include <cmath>

namespace vexgeo {
namespace {

// Answers where a track was at a given time. The constructor drops and sorts points once, and at()
// depends on that order because its searches compare times alone. at() tests its cases in a fixed
// sequence: unusable time, empty track, a point close enough, outside the ends, gap, and last the
// line between neighbours. position_text turns the resulting kind into words.
constexpr double exact_within_s = 0.001;

bool earlier(const held_point &a, const held_point &b) { return a.t < b.t; }

bool has_ele(const held_point &p) { return !std::isnan(p.ele); }

position exact_at(const held_point &p) {
    position out;
    out.kind = fix_kind::exact;
    out.lat = p.lat;
    out.lon = p.lon;
    if (has_ele(p))
        out.ele = p.ele;
    return out;
}

// Longitude between a and b at fraction f, the short way round, back in [-180, 180].
double lon_between(double a, double b, double f) {
    // From 179 to -179 the raw step is -358, which becomes 2; at f = 0.75 the sum is 180.5,
    // brought back to -179.5.
    double step = b - a;
    if (step > 180)
        step -= 360;
    else if (step < -180)
        step += 360;
    double lon = a + f * step;
    if (lon > 180)
        lon -= 360;
    else if (lon < -180)
        lon += 360;
    return lon;
}

} // namespace

std::string position_text(const position &p) {
    switch (p.kind) {
    case fix_kind::exact:
        return "exact";
    case fix_kind::interpolated:
        return "interpolated";
    case fix_kind::before_track:
        return "before the track";
    case fix_kind::after_track:
        return "after the track";
    case fix_kind::in_gap:
        return "in a gap of " + std::to_string(std::llround(p.gap_s)) + " s";
    case fix_kind::no_time:
        break;
    }
    return "no time";
}

track::track(track_points points) : points_(std::move(points)) {
    // Must come before sorting: a NaN time compares false with everything, which breaks the
    // ordering that sorting and searching need.
    held_point *kept = std::remove_if(points_.begin(), points_.end(),
                                      [](const held_point &p) { return !std::isfinite(p.t); });
    points_.truncate(size_t(kept - points_.begin()));
    if (!std::is_sorted(points_.begin(), points_.end(), earlier))
        std::stable_sort(points_.begin(), points_.end(), earlier);
}

size_t track::size() const { return points_.size(); }

position track::at(double t, double max_gap_s) const {
    position out;
    if (!std::isfinite(t))
        return out;
    if (points_.empty()) {
        out.kind = fix_kind::before_track;
        return out;
    }
    auto first_at = [this](double time) {
        return std::lower_bound(points_.begin(), points_.end(), held_point{time, 0, 0, 0}, earlier);
    };
    auto next = first_at(t); // the first point at or after t
    // The point before t, as the first of the points sharing its time.
    auto before = next == points_.begin() ? points_.end() : first_at(std::prev(next)->t);
    // A missing neighbour counts as infinitely far, so the minimum picks the other one; with at
    // least one point, both cannot be missing.
    double to_next = next == points_.end() ? INFINITY : next->t - t;
    double to_before = before == points_.end() ? INFINITY : t - before->t;
    // Tested before the ends, so a time 0.5 ms after the last point is still exact. On a tie the
    // earlier point wins.
    if (std::min(to_next, to_before) <= exact_within_s)
        return exact_at(to_before <= to_next ? *before : *next);
    if (before == points_.end()) {
        out.kind = fix_kind::before_track;
        return out;
    }
    if (next == points_.end()) {
        out.kind = fix_kind::after_track;
        return out;
    }
    // Both distances exceed 0.001 s here, so span is above zero and can divide. With points at 100
    // and 110, t = 104 gives f = 0.4; a span equal to max_gap_s still interpolates.
    double span = next->t - before->t;
    if (span > max_gap_s) {
        out.kind = fix_kind::in_gap;
        out.gap_s = span;
        return out;
    }
    double f = (t - before->t) / span;
    out.kind = fix_kind::interpolated;
    out.lat = before->lat + f * (next->lat - before->lat);
    out.lon = lon_between(before->lon, next->lon, f);
    if (has_ele(*before) && has_ele(*next))
        out.ele = before->ele + f * (next->ele - before->ele);
    return out;
}

} // namespace vexgeo

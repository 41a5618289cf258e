// SPDX-License-Identifier: MIT
// Positions by time along a GPS track merged from any number of GPX files.
#ifndef VEXGEO_TRACK_H
#define VEXGEO_TRACK_H

#include <cstddef>
#include <optional>
#include <string>

#include "gpx.h"

namespace vexgeo {

enum class fix_kind { exact, interpolated, before_track, after_track, in_gap, no_time };

struct position {
    fix_kind kind = fix_kind::no_time;
    double lat = 0, lon = 0;   // exact and interpolated only
    std::optional<double> ele; // when both neighbours have one (exact: the point's)
    double gap_s = 0;          // in_gap: the gap's length
};

// Whether the reading has a place: exact or interpolated.
inline bool has_place(const position &p) {
    return p.kind == fix_kind::exact || p.kind == fix_kind::interpolated;
}

// The position column's text: "exact", "interpolated", "before the track", "after the track",
// "in a gap of 125 s" (gap rounded to whole seconds), "no time".
std::string position_text(const position &p);

class track {
public:
    // Points of any number of files, tracks, segments, routes and waypoints, merged: sorted by
    // time (a stable sort, so among points of the same time the first given wins; points
    // already in order, as a track's are, are not moved, and only others cost a buffer of up
    // to half their size while sorting). Points whose time is not finite are dropped.
    explicit track(track_points points);
    // The position at UTC time t: exact when a point is within 1 ms of t (the nearest); else
    // linear in time between the point before and the one after (lat, lon, ele each linear;
    // lon the short way across the antimeridian); before_track / after_track outside
    // [first, last] (an empty track: before_track); in_gap when those two points are more than
    // max_gap_s apart; no_time when t is not finite. O(log n).
    position at(double t, double max_gap_s) const;
    size_t size() const;
    // The points, in time order.
    const track_points &points() const { return points_; }

private:
    track_points points_;
};

} // namespace vexgeo

#endif

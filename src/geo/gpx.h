// SPDX-License-Identifier: MIT
// GPX 1.0 and 1.1 documents read into timed points: track points, route points and waypoints.
#ifndef VEXGEO_GPX_H
#define VEXGEO_GPX_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexgeo {

struct track_point {
    double t;                  // UTC, seconds since 1970-01-01T00:00:00Z, fractions kept
    double lat, lon;           // degrees, WGS 84
    std::optional<double> ele; // metres
};

inline constexpr size_t max_gpx_bytes = 256u << 20;   // a file larger is refused
inline constexpr size_t max_track_points = 5'000'000; // over all files together

// Reads one GPX 1.0 or 1.1 document held in xml: every trkpt, rtept and wpt that carries a
// <time>, appended to points (points without a time are skipped). false, points untouched,
// with why in problem ("line 12: ...") when: not well-formed XML; a DOCTYPE, an entity
// declaration or an entity reference other than the five predefined (no DTD is ever read, so
// no entity expansion and no external fetch); the root is not gpx (GPX 1.0 or 1.1 namespace,
// or none); a lat/lon missing, not a number, non-finite or out of range; an unreadable time or
// ele; deeper than 64 elements; past max_gpx_bytes or max_track_points (points already held
// count); no timed point at all.
bool read_gpx(std::string_view xml, std::vector<track_point> &points, std::string &problem);

// xsd:dateTime as GPX writes it: YYYY-MM-DDThh:mm:ss[.fraction][Z|±hh:mm], the offset taken
// off (none: UTC, as GPX defines its times), into utc_seconds (seconds since 1970-01-01T00:00:00Z). false, utc_seconds untouched,
// when malformed or no valid date; no surrounding whitespace is allowed.
bool parse_gpx_time(std::string_view text, double &utc_seconds);

} // namespace vexgeo

#endif

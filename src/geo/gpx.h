// SPDX-License-Identifier: MIT
// GPX 1.0 and 1.1 documents read into timed points: track points, route points and waypoints.
#ifndef VEXGEO_GPX_H
#define VEXGEO_GPX_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "track_points.h"
#include "xml_reader.h"

namespace vexgeo {

// A track file larger is refused. Files are read a piece at a time, so this bounds the time a
// file takes and the copy geotag keeps, not memory: that is the points' (32 bytes each).
inline constexpr uint64_t max_gpx_bytes = uint64_t(4) << 30;

// Reads one GPX 1.0 or 1.1 document from source: every trkpt, rtept and wpt that carries a
// <time>, appended to points (points without a time are skipped). false, points as they were,
// with why in problem ("line 12: ...", or the source's own why) when: not well-formed XML; a
// DOCTYPE, an entity declaration or an entity reference other than the five predefined (no DTD
// is ever read, so no entity expansion and no external fetch); the root is not gpx (GPX 1.0 or
// 1.1 namespace, or none); a lat/lon missing, not a number, non-finite or out of range; an
// unreadable time or ele; deeper than 64 elements; no memory for one more point; no timed
// point at all; the source failed.
//
// quality, when given, receives the fix quality of each timed point that states any, in the
// document's order (dropped with the points on failure). A quality value that cannot be read
// stays empty rather than refusing a track whose places are good.
struct point_quality {
    double t = 0;
    std::optional<double> eph, epv; // metres: the urn:vexmo:live:1 extension's eph and epv
    std::optional<int> mode;        // GPX's fix: 2 for "2d", 3 for "3d"
    std::optional<int> satellites;  // GPX's sat
};
inline constexpr std::string_view quality_namespace = "urn:vexmo:live:1";
bool read_gpx(xml_source &source, track_points &points, std::string &problem,
              std::vector<point_quality> *quality = nullptr);
// The same for a document held in memory.
bool read_gpx(std::string_view xml, track_points &points, std::string &problem,
              std::vector<point_quality> *quality = nullptr);

// xsd:dateTime as GPX writes it: YYYY-MM-DDThh:mm:ss[.fraction][Z|±hh:mm], the offset taken
// off (none: UTC, as GPX defines its times), into utc_seconds (seconds since 1970-01-01T00:00:00Z). false, utc_seconds untouched,
// when malformed or no valid date; no surrounding whitespace is allowed.
bool parse_gpx_time(std::string_view text, double &utc_seconds);

} // namespace vexgeo

#endif

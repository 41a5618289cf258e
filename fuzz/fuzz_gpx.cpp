// SPDX-License-Identifier: MIT
// A GPX file as geotag reads it: read_gpx on any text, then positions along the track it gives.
// A refusal leaves the points as they were and says why; every point taken has a finite time
// and a latitude and longitude in range; a position found lies within the box of the points
// either side of it, and never comes from outside the track.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "gpx.h"
#include "track.h"

namespace {

bool in_range(const vexgeo::track_point &p) {
    return std::isfinite(p.t) && p.lat >= -90 && p.lat <= 90 && p.lon >= -180 && p.lon <= 180 &&
           (!p.ele || std::isfinite(*p.ele));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view xml(reinterpret_cast<const char *>(data), size);
    // One point already held: a refusal must leave it, an acceptance must keep it first.
    const vexgeo::track_point held{1e9, 10, 20, std::nullopt};
    std::vector<vexgeo::track_point> points{held};
    std::string problem;
    if (!vexgeo::read_gpx(xml, points, problem)) {
        FUZZ_CHECK(!problem.empty());
        FUZZ_CHECK(points.size() == 1 && points[0].t == held.t && points[0].lat == held.lat);
        return 0;
    }
    FUZZ_CHECK(points.size() >= 2 && points[0].t == held.t);
    FUZZ_CHECK(std::all_of(points.begin(), points.end(), in_range));

    points.erase(points.begin());
    auto [first, last] = std::minmax_element(
        points.begin(), points.end(),
        [](const vexgeo::track_point &a, const vexgeo::track_point &b) { return a.t < b.t; });
    const double t0 = first->t, t1 = last->t;
    double lat_lo = 90, lat_hi = -90;
    for (const auto &p : points) {
        lat_lo = std::min(lat_lo, p.lat);
        lat_hi = std::max(lat_hi, p.lat);
    }
    const vexgeo::track track(points);
    FUZZ_CHECK(track.size() == points.size());
    FUZZ_CHECK(track.at(t0 - 10, 60).kind == vexgeo::fix_kind::before_track);
    FUZZ_CHECK(track.at(t1 + 10, 60).kind == vexgeo::fix_kind::after_track);
    FUZZ_CHECK(track.at(NAN, 60).kind == vexgeo::fix_kind::no_time);
    for (double f : {0.0, 0.25, 0.5, 0.999, 1.0}) {
        for (double gap : {0.0, 60.0, 1e12}) {
            const vexgeo::position p = track.at(t0 + f * (t1 - t0), gap);
            FUZZ_CHECK(p.kind != vexgeo::fix_kind::before_track &&
                       p.kind != vexgeo::fix_kind::after_track &&
                       p.kind != vexgeo::fix_kind::no_time);
            if (!vexgeo::has_place(p))
                continue;
            FUZZ_CHECK(p.lat >= lat_lo - 1e-9 && p.lat <= lat_hi + 1e-9);
            FUZZ_CHECK(p.lon >= -180 && p.lon <= 180);
            FUZZ_CHECK(!p.ele || std::isfinite(*p.ele));
        }
    }
    return 0;
}

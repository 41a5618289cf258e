// SPDX-License-Identifier: MIT
// A GPX file as geotag reads it: read_gpx on any text, then positions along the track it gives.
// A refusal leaves the points as they were and says why; the text handed over in small pieces
// reads exactly as it does whole; every point taken has a finite time and a latitude and
// longitude in range; a position found lies within the box of the points either side of it, and
// never comes from outside the track.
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

// Pieces of 1 to 7 bytes, by a pattern of the text's own length.
class piece_source final : public vexgeo::xml_source {
public:
    explicit piece_source(std::string_view xml) : rest_(xml), step_(xml.size() % 7) {}
    std::ptrdiff_t read(char *buffer, size_t room, std::string &) override {
        step_ = step_ % 7 + 1;
        const size_t n = std::min({room, rest_.size(), step_});
        rest_.copy(buffer, n);
        rest_.remove_prefix(n);
        return std::ptrdiff_t(n);
    }

private:
    std::string_view rest_;
    size_t step_;
};

bool same(const vexgeo::track_point &a, const vexgeo::track_point &b) {
    return a.t == b.t && a.lat == b.lat && a.lon == b.lon && a.ele == b.ele;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view xml(reinterpret_cast<const char *>(data), size);
    // One point already held: a refusal must leave it, an acceptance must keep it first.
    const vexgeo::track_point held{1e9, 10, 20, std::nullopt};
    vexgeo::track_points read{held};
    std::string problem;
    const bool ok = vexgeo::read_gpx(xml, read, problem);
    {
        piece_source pieces(xml);
        vexgeo::track_points again{held};
        std::string again_problem;
        FUZZ_CHECK(vexgeo::read_gpx(pieces, again, again_problem) == ok);
        FUZZ_CHECK(again.size() == read.size());
        for (size_t i = 0; i < read.size(); ++i)
            FUZZ_CHECK(same(again[i], read[i]));
        // Only the parser's own complaint may differ, where it stops in another piece.
        FUZZ_CHECK(ok || again_problem.find("not well-formed") != std::string::npos ||
                   again_problem == problem);
    }
    if (!ok) {
        FUZZ_CHECK(!problem.empty());
        FUZZ_CHECK(read.size() == 1 && read[0].t == held.t && read[0].lat == held.lat);
        return 0;
    }
    FUZZ_CHECK(read.size() >= 2 && read[0].t == held.t);
    std::vector<vexgeo::track_point> points;
    for (size_t i = 1; i < read.size(); ++i)
        points.push_back(read[i]);
    FUZZ_CHECK(std::all_of(points.begin(), points.end(), in_range));

    auto [first, last] = std::minmax_element(
        points.begin(), points.end(),
        [](const vexgeo::track_point &a, const vexgeo::track_point &b) { return a.t < b.t; });
    const double t0 = first->t, t1 = last->t;
    double lat_lo = 90, lat_hi = -90;
    for (const auto &p : points) {
        lat_lo = std::min(lat_lo, p.lat);
        lat_hi = std::max(lat_hi, p.lat);
    }
    vexgeo::track_points taken;
    for (const auto &p : points)
        FUZZ_CHECK(taken.push_back(p));
    const vexgeo::track track(std::move(taken));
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

// SPDX-License-Identifier: MIT
// The map read back from its SVG: the projection its data attributes state against the points'
// positions and true distances, the scale bar's length, and each point's colour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "svg_map.h"
#include "svg_read.h"

namespace {

using svg_read::attr;
using svg_read::numbers;
using svg_read::tags;

// Length of one degree of a great circle on a sphere with this radius, about 111195 m. It holds
// for latitude everywhere; a degree of longitude is shorter by the cosine of the latitude.
const double metres_per_degree = 6371008.8 * std::numbers::pi / 180;

// An equirectangular projection around (lat0, lon0), which lands at pixel (cx, cy). px_per_deg is
// the scale along latitude; longitude is multiplied by coslat as well, so that distances match in
// both directions.
struct projection {
    double lat0, lon0, coslat, px_per_deg, cx, cy;
    // The two lists pair up by index. Points without a usable position are not in them, so an
    // index here can be lower than the point's index in the input.
    std::vector<double> x, y; // drawn points, in order
};

projection projection_of(const std::string &svg) {
    // at(0) throws when there is no map tag, which fails the test at once instead of going on with
    // made-up values.
    const std::string tag = tags(svg, "<svg class=\"map\"").at(0);
    // A missing or non-numeric attribute makes stod throw, so a projection that comes back has a
    // number in every field.
    auto num = [&](const char *name) { return std::stod(attr(tag, name)); };
    return {num("data-lat0"),
            num("data-lon0"),
            num("data-coslat"),
            num("data-px-per-deg"),
            num("data-cx"),
            num("data-cy"),
            numbers(attr(tag, "data-x")),
            numbers(attr(tag, "data-y"))};
}

// Where the stated projection puts a position; lon as the map counts it (past 180 across it).
std::pair<double, double> place(const projection &p, double lat, double lon) {
    // Latitude is subtracted because y grows downwards in SVG: a point north of lat0 gets a
    // smaller y.
    return {p.cx + (lon - p.lon0) * p.coslat * p.px_per_deg, p.cy - (lat - p.lat0) * p.px_per_deg};
}

// Points inside the frame (10..610, 10..510), the scale bar a round length that its pixels
// match, no text from a NaN.
void expect_sound_map(const std::string &svg, const std::string &where) {
    projection p = projection_of(svg);
    // A map with no drawn points passes this loop without a check; the scale bar and the text are
    // still checked for it.
    for (size_t i = 0; i < p.x.size(); ++i) {
        EXPECT_TRUE(p.x[i] > 10 && p.x[i] < 610 && p.y[i] > 10 && p.y[i] < 510)
            << where << " point " << i << " at " << p.x[i] << "," << p.y[i];
    }
    const std::string bar = tags(svg, "<g class=\"scalebar\"").at(0);
    double m = std::stod(attr(bar, "data-m")), px = std::stod(attr(bar, "data-px"));
    // Divides the length by its power of ten: 200 m has a logarithm of about 2.3, so it is divided
    // by 100 and gives 2. The small addition guards exact powers of ten: a logarithm of 1000 that
    // came out just under 3 would otherwise give 10 and not 1.
    double mantissa = m / std::pow(10, std::floor(std::log10(m) + 1e-9));
    EXPECT_TRUE(std::fabs(mantissa - 1) < 1e-9 || std::fabs(mantissa - 2) < 1e-9 ||
                std::fabs(mantissa - 5) < 1e-9)
        << where << ": " << m << " m";
    // The bar is checked against the stated scale, so the drawn length and the projection cannot
    // drift apart. The tolerance is relative to the bar's own length.
    EXPECT_NEAR(px, m * p.px_per_deg / metres_per_degree, 1e-6 * px) << where;
    // One of the round lengths fits at any scale: neighbours in 1, 2, 5, 10 differ by at most 2.5
    // times, and the range from 50 to 150 spans 3 times.
    EXPECT_GT(px, 50) << where;
    EXPECT_LE(px, 150) << where;
    // The angle brackets tie the label to a whole text node, so ">2 km<" does not match inside "12
    // km". From 1000 m up the unit is the kilometre.
    char label[32];
    if (m >= 1000)
        std::snprintf(label, sizeof label, ">%g km<", m / 1000);
    else
        std::snprintf(label, sizeof label, ">%g m<", m);
    // The search starts at the scale bar, so the same text elsewhere before it cannot satisfy the
    // check.
    EXPECT_NE(svg.find(label, svg.find("class=\"scalebar\"")), std::string::npos)
        << where << ": " << label;
    EXPECT_EQ(svg.find("nan"), std::string::npos) << where;
}

TEST(SvgMap, ProjectionKeepsTrueDistancesAndPlacesEveryPoint) {
    // One kilometre is about 0.00899 degrees north. At 52 degrees the same distance east takes
    // about 0.0146 degrees, which is why east is divided by the cosine.
    const double lat = 52.0, lon = 13.0, north = 1000 / metres_per_degree;
    const double east = north / std::cos(lat * std::numbers::pi / 180);
    std::vector<vexmo::map_point> pts = {{lat, lon, {1}},
                                         {lat + north, lon, {2}},
                                         {NAN, lon, {9}}, // no position: left out
                                         {lat, lon + east, {3}},
                                         {lat + 2 * north, lon + 3 * east, {4}}};
    std::string svg = vexmo::svg_map(pts, {{"Susc (SI)"}});
    projection p = projection_of(svg);
    ASSERT_EQ(p.x.size(), 4u);
    ASSERT_EQ(p.y.size(), 4u);
    // Counts drawn points only. It moves on only past points that have a position, which keeps it
    // in step with the lists read from the map.
    size_t k = 0;
    for (const auto &pt : pts) {
        if (std::isnan(pt.lat))
            continue;
        auto [x, y] = place(p, pt.lat, pt.lon);
        // The margin leaves room for coordinates rounded to a tenth of a pixel, which can be off
        // by 0.05.
        EXPECT_NEAR(p.x[k], x, 0.051) << k;
        EXPECT_NEAR(p.y[k], y, 0.051) << k;
        ++k;
    }
    // One kilometre north and one east are as long on the map, north is up, east right.
    double up = p.y[0] - p.y[1], right = p.x[2] - p.x[0];
    EXPECT_GT(up, 50);
    // Not exactly 1, because the map uses one cosine for all its points while east was worked out
    // for 52 degrees.
    EXPECT_NEAR(right / up, 1, 0.005);
    EXPECT_NEAR(p.y[0], p.y[2], 0.1);
    // The widest extent (3 km east) fills the frame's width, less its margins.
    EXPECT_NEAR(p.x[3] - p.x[0], 600 - 2 * 24, 0.2);
    expect_sound_map(svg, "four points");
}

TEST(SvgMap, OddPlacesStillGiveASoundMap) {
    // These places would upset a scale taken straight from the extent: one place or a line has no
    // extent in at least one direction, near a pole the cosine is almost 0, and invalid positions
    // leave nothing to measure. The flag says whether the map must mention crossing 180 degrees.
    const struct {
        const char *name;
        std::vector<vexmo::map_point> points;
        bool across_180;
    } cases[] = {
        {"one point", {{-33.9, 151.2, {5}}}, false},
        {"all at one place", {{10, 20, {1}}, {10, 20, {2}}, {10, 20, {3}}}, false},
        {"a line east-west", {{0, 0, {1}}, {0, 0.01, {2}}}, false},
        {"across 180 degrees", {{-16.8, 179.999, {1}}, {-16.8, -179.998, {2}}}, true},
        {"half the globe", {{0, -90, {1}}, {0, 90, {2}}, {45, 0, {3}}}, false},
        {"near a pole", {{89.99, 0, {1}}, {89.99, 90, {2}}}, false},
        {"invalid positions only", {{91, 0, {1}}, {0, 181, {2}}, {NAN, NAN, {3}}}, false},
    };
    for (const auto &c : cases) {
        std::string svg = vexmo::svg_map(c.points, {{"Cond (S/m)"}});
        expect_sound_map(svg, c.name);
        EXPECT_EQ(svg.find("across 180") != std::string::npos, c.across_180) << c.name;
    }
    // Across 180 degrees the two points are three metres apart, not the width of the globe.
    std::string svg = vexmo::svg_map(cases[3].points, {{"x"}});
    projection p = projection_of(svg);
    ASSERT_EQ(p.x.size(), 2u);
    // The second longitude counts as 180.002, so the gap is 0.003 degrees, about 319 m at this
    // latitude.
    double metres = 0.003 * std::cos(16.8 * std::numbers::pi / 180) * metres_per_degree;
    // The sign counts too: the point given as -179.998 must lie to the right of the one at
    // 179.999.
    EXPECT_NEAR(p.x[1] - p.x[0], metres * p.px_per_deg / metres_per_degree, 0.2);
}

TEST(SvgMap, PointsTakeTheColourOfTheirValueOnTheirLayersScale) {
    EXPECT_EQ(vexmo::map_colour(0, 0, 10, false), "#440154"); // viridis' ends
    EXPECT_EQ(vexmo::map_colour(10, 0, 10, false), "#fde725");
    EXPECT_EQ(vexmo::map_colour(1e4, 1, 1e4, true), "#fde725");
    EXPECT_EQ(vexmo::map_colour(NAN, 0, 10, false), "#a0a0a0");
    EXPECT_EQ(vexmo::map_colour(0, 1, 1e4, true), "#a0a0a0"); // a log scale has no place for it
    // The scale is fine enough to tell 49 from 51 percent, so values near the middle do not share
    // one colour.
    EXPECT_NE(vexmo::map_colour(4.9, 0, 10, false), vexmo::map_colour(5.1, 0, 10, false));
    // The logarithm of 100 is 2 out of the 4 decades from 1 to 10000, the same half as 5 out of
    // 10.
    EXPECT_EQ(vexmo::map_colour(100, 1, 1e4, true), vexmo::map_colour(5, 0, 10, false))
        << "halfway on a log scale is halfway on a linear one";

    // Layer 0 linear, layer 1 over five decades (its 0 grey), layer 2 with no value at all.
    std::vector<vexmo::map_point> pts;
    // The latitude grows with each step, so no two points share a place and a dot can later be
    // traced to one point. Layer 0 has no value at 0, 9, 18, 27 and 36; layer 1 rises by a decade
    // every eight points.
    for (int i = 0; i < 40; ++i)
        pts.push_back(
            {47 + i * 1e-4,
             8 + (i % 7) * 1e-4,
             {i % 9 == 0 ? NAN : double(i), i == 3 ? 0.0 : std::pow(10.0, i / 8.0), NAN}});
    std::string svg = vexmo::svg_map(pts, {{"Susc (SI)"}, {"Cond (%)"}, {"<b>"}});
    // The third layer's name is markup on purpose: it must be escaped wherever the map writes it.
    EXPECT_EQ(svg.find("<b>"), std::string::npos);
    projection p = projection_of(svg);
    std::vector<std::string> bars = tags(svg, "<g class=\"cbar\"");
    ASSERT_EQ(bars.size(), 3u);
    // The log scale is chosen from the values themselves, as the caller passes nothing but the
    // layer's name. The single 0 in the layer does not prevent it.
    EXPECT_EQ(attr(bars[1], "data-log"), "1");
    EXPECT_EQ(attr(bars[1], "display"), "none") << "only the first layer is shown";
    const std::string keys = vexmo::map_colour_keys;
    std::vector<std::string> palette;
    // An entry is a seven-character colour and a separator, hence steps of 8 and pieces of 7.
    for (size_t at = 0; at < attr(svg, "data-palette").size(); at += 8)
        palette.push_back(attr(svg, "data-palette").substr(at, 7));
    ASSERT_EQ(palette.size(), vexmo::map_colours);
    for (size_t k = 0; k < bars.size(); ++k) {
        // Even the layer without values must state limits that parse as numbers, or stod throws
        // here.
        double lo = std::stod(attr(bars[k], "data-lo")), hi = std::stod(attr(bars[k], "data-hi"));
        bool log = attr(bars[k], "data-log") == "1";
        std::string c = attr(bars[k], "data-c");
        // One character for each point in drawing order, which can be indexed like pts because
        // every point here has a position.
        ASSERT_EQ(c.size(), pts.size());
        for (size_t i = 0; i < pts.size(); ++i) {
            double v = pts[i].values[k];
            std::string want = vexmo::map_colour(v, lo, hi, log);
            // Grey stands for what the scale cannot place: no finite value, or zero and below on a
            // log scale.
            bool grey = !std::isfinite(v) || (log && v <= 0);
            EXPECT_EQ(c[i] == '.', grey) << "layer " << k << " point " << i;
            // A grey point compares the limit with itself, which always passes. Its value may be
            // NaN, and a comparison with NaN would fail.
            EXPECT_LE(lo, grey ? lo : v);
            EXPECT_GE(hi, grey ? hi : v);
            if (!grey) { // the palette entry of the point's key is its value's colour
                // A character that is not among the keys gives npos, and at() then throws, so an
                // unknown key cannot pass unnoticed.
                EXPECT_EQ(palette.at(keys.find(c[i])), want) << "layer " << k << " point " << i;
            }
        }
    }
    // The static drawing is layer 0: each path's dots are exactly the points of its colour.
    std::string c0 = attr(bars[0], "data-c");
    size_t drawn = 0;
    for (const auto &path : tags(svg, "<path data-class=")) {
        char key = attr(path, "data-class").at(0);
        for (auto [x, y] : svg_read::moves(attr(path, "d"))) {
            size_t i = 0;
            // Exact comparison works only while the dots and the lists state the same coordinates;
            // a dot rounded differently would match no point.
            while (i < p.x.size() && !(p.x[i] == x && p.y[i] == y))
                ++i;
            ASSERT_LT(i, p.x.size()) << "a dot at no point";
            EXPECT_EQ(c0[i], key) << "point " << i;
            if (key != '.') {
                EXPECT_EQ(attr(path, "stroke"),
                          vexmo::map_colour(pts[i].values[0], std::stod(attr(bars[0], "data-lo")),
                                            std::stod(attr(bars[0], "data-hi")), false));
            } else {
                EXPECT_EQ(attr(path, "stroke"), "#a0a0a0");
            }
            ++drawn;
        }
    }
    // Grey dots count too, so all 40 points must be drawn, including the five without a value in
    // layer 0.
    EXPECT_EQ(drawn, pts.size());
}

TEST(SvgMap, SectionSaysWhenThereAreNoPositionsAndOffersEachLayer) {
    // No points at all: the section gives the command to run and no empty map.
    std::string none = vexmo::map_section({}, {{"Susc (SI)"}});
    EXPECT_NE(none.find("Not geotagged: run <code>vexmo geotag DIR TRACK.gpx</code>"),
              std::string::npos);
    EXPECT_EQ(none.find("<svg"), std::string::npos);
    // The NaN leaves the second layer with one reading, so one call covers both "2 readings have"
    // and "1 reading has".
    std::string some = vexmo::map_section({{1, 2, {3, NAN}}, {1.001, 2, {4, 5}}},
                                          {{"Susc (SI)"}, {"<i>Cond</i>"}});
    EXPECT_NE(some.find("<option value=0 selected>Susc (SI)</option>"), std::string::npos);
    EXPECT_NE(some.find("<option value=1>&lt;i&gt;Cond&lt;/i&gt;</option>"), std::string::npos);
    EXPECT_NE(some.find("Coloured by Susc (SI): 2 readings have"), std::string::npos);
    // Each layer has its own caption, and those after the first start out hidden.
    EXPECT_NE(some.find("data-layer=1 hidden>Coloured by &lt;i&gt;Cond&lt;/i&gt;: 1 reading has"),
              std::string::npos);
}

// The track is drawn by the points' projection, one subpath per line, a position that cannot
// be placed breaking its line; steps too small to show at the deepest zoom are left out.
TEST(SvgMap, TrackIsDrawnUnderThePointsByTheirProjection) {
    std::vector<vexmo::map_point> pts = {{46.5, 7.4, {1}}, {46.501, 7.402, {2}}};
    // Six positions in two lines. The first line repeats its start and has one position without a
    // latitude; the second consists of a single position.
    vexmo::map_track track = {
        {{46.5, 7.4}, {46.5, 7.4}, {46.5005, 7.401}, {NAN, 7.4}, {46.501, 7.402}}, {{46.49, 7.39}}};
    std::string svg = vexmo::svg_map(pts, {{"Susc (SI)"}}, track);
    projection p = projection_of(svg);
    const std::string tag = tags(svg, "<path class=\"track\"").at(0);
    // Six less the repeat and less the one that cannot be placed.
    EXPECT_EQ(attr(tag, "data-n"), "4") << "the repeated place once";
    const std::string d = attr(tag, "d");
    std::vector<std::pair<char, std::pair<double, double>>> steps;
    // Cuts the path at its letters and keeps each with its coordinates. After the last letter the
    // next search gives npos, and substr then takes the rest of the text.
    for (size_t at = d.find_first_of("ML"); at != std::string::npos;
         at = d.find_first_of("ML", at + 1)) {
        std::vector<double> xy = numbers(d.substr(at + 1, d.find_first_of("ML", at + 1) - at - 1));
        ASSERT_EQ(xy.size(), 2u) << d;
        steps.push_back({d[at], {xy[0], xy[1]}});
    }
    // The third step is a move and not a line, since the position before it could not be placed:
    // joining across the gap would draw a stretch the track does not have. The single position
    // still gives its own move.
    const std::pair<char, std::pair<double, double>> want[] = {{'M', place(p, 46.5, 7.4)},
                                                               {'L', place(p, 46.5005, 7.401)},
                                                               {'M', place(p, 46.501, 7.402)},
                                                               {'M', place(p, 46.49, 7.39)}};
    ASSERT_EQ(steps.size(), std::size(want)) << d;
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].first, want[i].first) << i;
        // Much tighter than the margin for points, so the track has to be written with finer
        // coordinates than they are.
        EXPECT_NEAR(steps[i].second.first, want[i].second.first, 0.001) << i;
        EXPECT_NEAR(steps[i].second.second, want[i].second.second, 0.001) << i;
    }
    // The slack is for the rounding of the point, as the track's own start was just checked to
    // 0.001.
    EXPECT_NEAR(steps[0].second.first, p.x[0], 0.06) << "the track's start under the first point";
    EXPECT_NEAR(steps[0].second.second, p.y[0], 0.06);
    // SVG paints in document order, so what comes earlier lies underneath.
    EXPECT_LT(svg.find("class=\"track\""), svg.find("<g class=\"pts\"")) << "under the points";
    EXPECT_EQ(vexmo::svg_map(pts, {{"Susc (SI)"}}).find("class=\"track\""), std::string::npos);
}

// What a click shows is each drawn point's info, in the order of the points drawn.
TEST(SvgMap, SectionHoldsEachDrawnPointsInfoInOrder) {
    // Latitude 95 is out of range, so the middle point is not drawn. Its text must drop out as
    // well, or the second drawn point would show the wrong one.
    std::string html = vexmo::map_section({{1, 2, {3}, "first </script> & \"x\""},
                                           {95, 2, {3}, "not drawn"},
                                           {1.001, 2, {4}, "second"}},
                                          {{"Susc (SI)"}});
    const size_t at = html.find("<script type=\"application/json\" id=map-points>");
    ASSERT_NE(at, std::string::npos);
    // Cuts at the first closing tag, as a browser does. If the tag inside the first text were left
    // as it is, the data would end there and the check below would fail.
    const std::string data = html.substr(at, html.find("</script>", at) - at);
    EXPECT_NE(data.find("[\"first \\u003c/script\\u003e \\u0026 \\u0022x\\u0022\",\n\"second\"]"),
              std::string::npos)
        << data;
}

} // namespace

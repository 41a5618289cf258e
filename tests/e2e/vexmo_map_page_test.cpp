// SPDX-License-Identifier: MIT
// The report's map section in headless Chromium, on a page of its own: its script runs without
// a console message, the quantity chosen recolours every point by that quantity's colour
// indices, and a screenshot is left in the build folder for a person to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "chromium_run.h"
#include "map_clicks.h"
#include "run_program.h"
#include "svg_map.h"
#include "svg_read.h"

namespace {

namespace fs = std::filesystem;

using svg_read::attr;
using svg_read::tags;

// A walk on a spiral: Susc rising along it, Cond over four decades falling, some without one.
void make_points(std::vector<vexmo::map_point> &pts, std::vector<vexmo::map_layer> &layers) {
    for (int i = 0; i < 400; ++i) {
        double a = i * 0.05, r = 1e-5 * i;
        pts.push_back({46.5 + r * std::sin(a),
                       7.4 + 1.4 * r * std::cos(a),
                       {double(i) * 0.25 - 20, i % 50 == 7 ? NAN : std::pow(10.0, 3 - i / 100.0)},
                       "reading " + std::to_string(i)});
    }
    layers = {{"Susc (SI)"}, {"Cond (%)"}};
}

// Every dot of the drawn layer against that layer's colour indices: the DOM's paths (each of
// one colour class) hold exactly the points whose index is that class.
void expect_points_coloured_by(const std::string &dom, size_t layer, const std::string &where) {
    const std::string svg_tag = tags(dom, "<svg class=\"map\"").at(0);
    std::vector<std::string> xs, ys;
    for (auto [text, out] :
         {std::pair{attr(svg_tag, "data-x"), &xs}, std::pair{attr(svg_tag, "data-y"), &ys}})
        for (size_t at = 0; at < text.size();) {
            size_t end = std::min(text.find(' ', at), text.size());
            out->push_back(text.substr(at, end - at));
            at = end + 1;
        }
    const std::vector<std::string> bars = tags(dom, "<g class=\"cbar\"");
    ASSERT_GT(bars.size(), layer) << where;
    for (size_t k = 0; k < bars.size(); ++k)
        EXPECT_EQ(attr(bars[k], "display"), k == layer ? (layer ? "inline" : "") : "none")
            << where << " colour bar " << k;
    const std::string keys = attr(bars[layer], "data-c");
    ASSERT_EQ(keys.size(), xs.size()) << where;
    EXPECT_EQ(attr(tags(dom, "<g class=\"pts\"").at(0), "data-layer"), std::to_string(layer));
    std::string seen(keys.size(), '?');
    for (const auto &path : tags(dom, "<path data-class=")) {
        const std::string key = attr(path, "data-class"), d = attr(path, "d");
        for (size_t at = d.find('M'); at != std::string::npos; at = d.find('M', at + 1)) {
            std::string xy = d.substr(at + 1, d.find('h', at) - at - 1);
            size_t i = 0;
            while (i < xs.size() && xs[i] + " " + ys[i] != xy)
                ++i;
            ASSERT_LT(i, xs.size()) << where << ": a dot at no point: " << xy;
            seen[i] = key.at(0);
        }
    }
    EXPECT_EQ(seen, keys) << where;
}

TEST(VexmoMapBrowser, TheChosenQuantityRecoloursTheMap) {
    if (e2e::chromium_path().empty())
        GTEST_SKIP()
            << "chromium is not installed (Debian package chromium; scripts/install-deps.sh)";
    std::vector<vexmo::map_point> pts;
    std::vector<vexmo::map_layer> layers;
    make_points(pts, layers);
    const fs::path dir = fs::path(REPORT_SHOT_DIR), page = dir / "map_page.html";
    e2e::write_file(page, "<!DOCTYPE html>\n<html lang=en><head><meta charset=utf-8><title>Map"
                          "</title></head><body>\n" +
                              vexmo::map_section(pts, layers) + "</body></html>\n");
    char profile[] = "/tmp/e2e-map-XXXXXX";
    ASSERT_NE(mkdtemp(profile), nullptr);

    e2e::browser_run b = e2e::chromium(profile, "file://" + page.string(), {"--dump-dom"});
    ASSERT_EQ(b.exit_code, 0) << b.log;
    EXPECT_EQ(e2e::page_errors(b.log), "");
    EXPECT_NE(b.dom.find("data-map-script=\"ok\""), std::string::npos);
    EXPECT_NE(b.dom.find("<label id=\"map-choice\">"), std::string::npos) << "the choice shows";
    expect_points_coloured_by(b.dom, 0, "as written");

    // "#map=1" picks the second quantity through the select's change event.
    b = e2e::chromium(profile, "file://" + page.string() + "#map=1", {"--dump-dom"});
    ASSERT_EQ(b.exit_code, 0) << b.log;
    EXPECT_EQ(e2e::page_errors(b.log), "");
    EXPECT_NE(b.dom.find("data-map-script=\"ok\""), std::string::npos);
    expect_points_coloured_by(b.dom, 1, "after choosing Cond");
    EXPECT_NE(b.dom.find("<p class=\"map-note\" data-layer=\"1\">"), std::string::npos);
    EXPECT_NE(b.dom.find("<p class=\"map-note\" data-layer=\"0\" hidden=\"\">"), std::string::npos);

    const fs::path shot = dir / "vexmo_map_screenshot.png";
    fs::remove(shot);
    b = e2e::chromium(
        profile, "file://" + page.string() + "#map=1",
        {"--screenshot=" + shot.string(), "--window-size=1000,800", "--hide-scrollbars"});
    ASSERT_EQ(b.exit_code, 0) << b.log;
    EXPECT_EQ(e2e::read_file(shot.string()).substr(0, 8), "\x89PNG\r\n\x1a\n") << shot;
    std::error_code ec;
    fs::remove_all(profile, ec);
}

// A user's click on a point shows that point's reading; the wheel zooms about the pointer and the
// scale bar follows; a drag moves the view and is no click; the buttons zoom and reset; a click
// far from every point shows none. The track is drawn under the points.
TEST(VexmoMapBrowser, ClickZoomAndDragAsAUserDoes) {
    if (e2e::chromium_path().empty())
        GTEST_SKIP()
            << "chromium is not installed (Debian package chromium; scripts/install-deps.sh)";
    std::vector<vexmo::map_point> pts;
    std::vector<vexmo::map_layer> layers;
    make_points(pts, layers);
    vexmo::map_track track(2);
    for (const auto &p : pts)
        track[&p - pts.data() < 200 ? 0 : 1].push_back({p.lat, p.lon});
    const fs::path dir = fs::path(REPORT_SHOT_DIR), page = dir / "map_clicks.html";
    const std::string html = "<!DOCTYPE html>\n<html lang=en><head><meta charset=utf-8><title>Map"
                             "</title></head><body>\n" +
                             vexmo::map_section(pts, layers, true, track) + "</body></html>\n";
    EXPECT_EQ(e2e::external_references(html), "");
    const std::string path_d = attr(tags(html, "<path class=\"track\"").at(0), "d");
    EXPECT_EQ(std::count(path_d.begin(), path_d.end(), 'M'), 2) << "one line per piece";
    e2e::write_file(page, e2e::with_map_clicks(html, 300, 301));
    char profile[] = "/tmp/e2e-map-XXXXXX";
    ASSERT_NE(mkdtemp(profile), nullptr);
    e2e::browser_run b = e2e::chromium(profile, "file://" + page.string(),
                                       {"--dump-dom", "--window-size=1000,1000"});
    std::error_code ec;
    fs::remove_all(profile, ec);
    ASSERT_EQ(b.exit_code, 0) << b.log;
    EXPECT_EQ(e2e::page_errors(b.log), "");
    EXPECT_NE(b.dom.find("data-view-script=\"ok\""), std::string::npos);
    auto got = [&](const char *name) { return e2e::map_click_result(b.dom, name); };
    ASSERT_EQ(got("done"), "ok");
    EXPECT_EQ(got("info-p"), "reading 300");
    EXPECT_EQ(got("point-p"), "300");
    EXPECT_EQ(got("k-wheel"), "2");
    // Events carry whole pixels, so the point under the pointer stays within one.
    EXPECT_LT(std::stod(got("moved-by-zoom")), 1.5);
    EXPECT_NEAR(std::stod(got("ratio1")), 2 * std::stod(got("ratio0")),
                1e-9 * std::stod(got("ratio0")))
        << "the scale bar follows the zoom";
    EXPECT_EQ(got("info-q"), "reading 301") << "a click on the zoomed map";
    EXPECT_EQ(got("drag"), "40 25");
    EXPECT_EQ(got("point-after-drag"), "301") << "the drag's release is no click";
    EXPECT_EQ(got("k-in"), "4");
    EXPECT_EQ(got("k-out"), "2");
    EXPECT_EQ(got("k-reset"), "1");
    EXPECT_EQ(got("point-far"), "");
}

} // namespace

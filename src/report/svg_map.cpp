// SPDX-License-Identifier: MIT
#include "svg_map.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "html_escape.h"
#include "svg_plot.h"
#include "svg_scale.h"

namespace vexmo {

namespace {

// Projects positions to pixels and writes the map as one SVG string, with what a page script needs
// to recolour and zoom it held in data attributes. svg_map first filters the points into drawn;
// the pixel texts and each layer's colour keys then follow that order, so one index means the same
// point everywhere. Each layer gets its range from scale_for, its keys from colour_index and its
// legend from colour_bar, which share one palette. Points and track sit inside the zoom group,
// while the legends, scale bar and north arrow are written after it closes and so stay put.
constexpr double width = 760, height = 520;
constexpr double frame_left = 10, frame_top = 10, frame_right = 610, frame_bottom = 510;
constexpr double pad = 24; // between the frame and the outermost points
constexpr double bar_left = 632, bar_right = 652, bar_top = 44, bar_bottom = 404;
constexpr double metres_per_degree = 6371008.8 * std::numbers::pi / 180; // mean Earth radius
constexpr double least_extent_m = 100; // shown around a single place
// Stands for index -1 and the key '.', in the points and in the legend's "no value" swatch alike.
constexpr const char *grey = "#a0a0a0";

// Viridis at five stops, interpolated to map_colours steps.
std::array<std::string, map_colours> make_palette() {
    const double stops[5][3] = {
        {68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}};
    std::array<std::string, map_colours> out;
    for (size_t i = 0; i < map_colours; ++i) {
        double at = double(i) / double(map_colours - 1) * 4;
        // The last colour has at = 4, which would read past the fifth stop. Held to k = 3, it gets
        // f = 1 and lands exactly on that stop: 253, 231, 37, or #fde725.
        size_t k = std::min<size_t>(size_t(at), 3);
        double f = at - double(k);
        // Room for '#', six hex digits and the terminator. Each channel is interpolated between
        // stops within 0 to 255, so it takes two digits.
        char text[8];
        int rgb[3];
        for (int c = 0; c < 3; ++c)
            rgb[c] = int(std::lround(stops[k][c] + f * (stops[k + 1][c] - stops[k][c])));
        std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
        out[i] = text;
    }
    return out;
}

// Built on the first call and kept for the life of the program; callers share the one array by
// reference.
const std::array<std::string, map_colours> &palette() {
    static const auto p = make_palette();
    return p;
}

// Palette index of v, -1 for grey.
int colour_index(double v, double lo, double hi, bool log) {
    if (!std::isfinite(v) || (log && !(v > 0)))
        return -1;
    double t = log ? std::log10(v) : v, a = log ? std::log10(lo) : lo,
           b = log ? std::log10(hi) : hi;
    // A scale without width has no bands to choose from, so every value that can be shown gets the
    // lowest colour instead of a division by zero.
    if (!(b > a))
        return 0;
    // Cuts the scale into 32 equal bands. From 0 to 100, 50 gives 16, while 100 itself gives 32
    // and is clamped to 31. Values beyond the ends take the end colours, and clamping before the
    // cast keeps a far outlier from overflowing int.
    double k = std::floor((t - a) / (b - a) * double(map_colours));
    return int(std::clamp(k, 0.0, double(map_colours - 1)));
}

// lo and hi are in value units even when log is set; colour_index and colour_bar take the
// logarithm themselves.
struct layer_scale {
    double lo, hi;
    bool log;
};

// Widens a layer's values to round ends. A log scale goes out to whole decades, so 0.3 to 45
// becomes 0.1 to 100. With no value to draw it returns 0 to 1, which still gives the legend a
// scale with width.
layer_scale scale_for(const std::vector<double> &values) {
    value_scale s = choose_scale(values);
    if (s.drawn == 0)
        return {0, 1, false};
    if (s.log)
        return {std::pow(10, std::floor(std::log10(s.min))),
                std::pow(10, std::ceil(std::log10(s.max))), true};
    axis_scale a = nice_axis(s.min, s.max);
    return {a.lo, a.hi, false};
}

bool valid_position(const map_point &p) { return map_position_valid(p.lat, p.lon); }

std::string length_text(double m) {
    char text[32];
    if (m >= 1000)
        std::snprintf(text, sizeof text, "%g km", m / 1000);
    else
        std::snprintf(text, sizeof text, "%g m", m);
    return text;
}

std::string one_decimal(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

// keys holds one character per drawn point, for the script to recolour from. Layer 0's legend is
// the one shown at first; the others are written with display none.
std::string colour_bar(const map_layer &layer, const layer_scale &s, const std::string &keys,
                       size_t k) {
    std::string out = "<g class=\"cbar\" data-layer=\"" + std::to_string(k) + "\" data-lo=\"" +
                      exact_num(s.lo) + "\" data-hi=\"" + exact_num(s.hi) + "\" data-log=\"" +
                      (s.log ? "1" : "0") + "\" data-c=\"" + keys + "\"" +
                      (k ? " display=\"none\"" : "") + "><text x=\"" + svg_num(bar_left - 8) +
                      "\" y=\"" + svg_num(bar_top - 14) + "\" font-weight=\"bold\">" +
                      html_escape(layer.name) + (s.log ? " (log)" : "") + "</text>";
    double step = (bar_bottom - bar_top) / double(map_colours);
    // Stacks the bands upwards, as y grows downwards in SVG: each is 360 / 32 = 11.25 high, and
    // band 0 starts at 392.75. The extra 0.3 overlaps neighbours so that no hairline shows between
    // them.
    for (size_t i = 0; i < map_colours; ++i)
        out += "<rect x=\"" + svg_num(bar_left) + "\" y=\"" +
               svg_num(bar_bottom - step * double(i + 1)) + "\" width=\"" +
               svg_num(bar_right - bar_left) + "\" height=\"" + svg_num(step + 0.3) + "\" fill=\"" +
               palette()[i] + "\"/>";
    // Ticks are placed in the same space as colour_index divides, so a tick lines up with the
    // colour its value gets.
    double a = s.log ? std::log10(s.lo) : s.lo, b = s.log ? std::log10(s.hi) : s.hi;
    for (const auto &tick : scale_ticks(s.lo, s.hi, s.log)) {
        double t = s.log ? std::log10(tick.value) : tick.value;
        double y = bar_bottom - (t - a) / (b - a) * (bar_bottom - bar_top);
        out += "<line x1=\"" + svg_num(bar_right) + "\" y1=\"" + svg_num(y) + "\" x2=\"" +
               svg_num(bar_right + 5) + "\" y2=\"" + svg_num(y) + "\" stroke=\"#333\"/><text x=\"" +
               svg_num(bar_right + 8) + "\" y=\"" + svg_num(y + 4) + "\">" +
               html_escape(tick.label) + "</text>";
    }
    out += "<rect x=\"" + svg_num(bar_left) + "\" y=\"" + svg_num(bar_bottom + 20) +
           "\" width=\"20\" height=\"12\" fill=\"" + grey + "\"/><text x=\"" +
           svg_num(bar_right + 8) + "\" y=\"" + svg_num(bar_bottom + 30) + "\">no value</text></g>";
    return out;
}

} // namespace

// The poles and both ends of the longitude range count as valid. map_section filters with this
// same test, and its list of point infos matches the drawn points only as long as both do.
bool map_position_valid(double lat, double lon) {
    return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90 &&
           std::fabs(lon) <= 180;
}

std::string map_colour(double v, double lo, double hi, bool log) {
    int i = colour_index(v, lo, hi, log);
    return i < 0 ? grey : palette()[size_t(i)];
}

std::string svg_map(const std::vector<map_point> &points, const std::vector<map_layer> &layers,
                    const map_track &track) {
    // Pointers into points, which outlives the call; the position in this list is the point's
    // index from here on.
    std::vector<const map_point *> drawn;
    for (const auto &p : points)
        if (valid_position(p))
            drawn.push_back(&p);
    // Longitudes that span more than half the globe may be a small area across 180 degrees:
    // counted from 0 to 360 they span less.
    double lon_lo = INFINITY, lon_hi = -INFINITY, east_lo = INFINITY, east_hi = -INFINITY;
    double lat_lo = INFINITY, lat_hi = -INFINITY, lat_sum = 0;
    for (const map_point *p : drawn) {
        double east = p->lon < 0 ? p->lon + 360 : p->lon;
        lon_lo = std::min(lon_lo, p->lon);
        lon_hi = std::max(lon_hi, p->lon);
        east_lo = std::min(east_lo, east);
        east_hi = std::max(east_hi, east);
        lat_lo = std::min(lat_lo, p->lat);
        lat_hi = std::max(lat_hi, p->lat);
        lat_sum += p->lat;
    }
    // Points at 179 and -179 span 358 degrees as given but only 2 when counted as 179 and 181, so
    // the map wraps. On a tie the plain longitudes are kept.
    const bool wraps = !drawn.empty() && east_hi - east_lo < lon_hi - lon_lo;
    auto lon_of = [&](const map_point &p) { return wraps && p.lon < 0 ? p.lon + 360 : p.lon; };
    if (wraps) {
        lon_lo = east_lo;
        lon_hi = east_hi;
    }
    // Without points the bounds are still infinite, and the centre would come out as NaN in every
    // attribute below.
    if (drawn.empty())
        lon_lo = lon_hi = lat_lo = lat_hi = 0;
    const double lat0 = (lat_lo + lat_hi) / 2, lon0 = (lon_lo + lon_hi) / 2;
    // The cosine comes from the mean latitude, though the centre is the middle of the extent. The
    // floor of 0.01 keeps the east-west scale from collapsing at the poles.
    const double coslat = std::max(
        std::cos((drawn.empty() ? 0 : lat_sum / double(drawn.size())) * std::numbers::pi / 180),
        0.01);
    const double w_m = (lon_hi - lon_lo) * coslat * metres_per_degree,
                 h_m = (lat_hi - lat_lo) * metres_per_degree;
    const double room_w = frame_right - frame_left - 2 * pad,
                 room_h = frame_bottom - frame_top - 2 * pad;
    // Below 100 m both ways, 100 m fills the shorter side: 452 / 100 = 4.52 pixels per metre.
    // Otherwise the tighter side decides: 1104 m by 452 m gives 0.5 and 1, so 0.5. A side of no
    // extent yields infinity and sets no limit; both cannot be zero here.
    double px_per_m =
        std::max(w_m, h_m) < least_extent_m
            ? std::min(room_w, room_h) / least_extent_m
            : std::min(w_m > 0 ? room_w / w_m : INFINITY, h_m > 0 ? room_h / h_m : INFINITY);
    const double px_per_deg = px_per_m * metres_per_degree;
    const double cx = (frame_left + frame_right) / 2, cy = (frame_top + frame_bottom) / 2;

    std::string xs, ys;
    std::vector<std::string> x_text, y_text;
    x_text.reserve(drawn.size());
    y_text.reserve(drawn.size());
    // The texts are kept because the same strings go into data-x and data-y and into the first
    // layer's paths, so a recoloured point does not shift.
    for (const map_point *p : drawn) {
        x_text.push_back(one_decimal(cx + (lon_of(*p) - lon0) * coslat * px_per_deg));
        y_text.push_back(one_decimal(cy - (p->lat - lat0) * px_per_deg));
        xs += (xs.empty() ? "" : " ") + x_text.back();
        ys += (ys.empty() ? "" : " ") + y_text.back();
    }
    std::string pal;
    for (const auto &c : palette())
        pal += (pal.empty() ? "" : " ") + c;

    std::string out = "<svg class=\"map\" viewBox=\"0 0 " + svg_num(width) + " " + svg_num(height) +
                      "\" font-family=\"sans-serif\" font-size=\"12\" fill=\"#222\" role=\"img\" "
                      "aria-label=\"Map of the readings' positions\" data-lat0=\"" +
                      exact_num(lat0) + "\" data-lon0=\"" + exact_num(lon0) + "\" data-coslat=\"" +
                      exact_num(coslat) + "\" data-px-per-deg=\"" + exact_num(px_per_deg) +
                      "\" data-cx=\"" + svg_num(cx) + "\" data-cy=\"" + svg_num(cy) +
                      "\" data-n=\"" + std::to_string(drawn.size()) + "\" data-palette=\"" + pal +
                      "\" data-grey=\"" + grey + "\" data-frame=\"" + svg_num(frame_left) + " " +
                      svg_num(frame_top) + " " + svg_num(frame_right) + " " +
                      svg_num(frame_bottom) + "\" data-x=\"" + xs + "\" data-y=\"" + ys + "\">";
    out += "<title>Map of the readings' positions</title>";
    const std::string frame = "x=\"" + svg_num(frame_left) + "\" y=\"" + svg_num(frame_top) +
                              "\" width=\"" + svg_num(frame_right - frame_left) + "\" height=\"" +
                              svg_num(frame_bottom - frame_top) + "\"";
    out += "<defs><clipPath id=\"map-clip\"><rect " + frame + "/></clipPath></defs><rect " + frame +
           " fill=\"#f6f6f2\" stroke=\"#bbb\"/>";
    out +=
        "<g clip-path=\"url(#map-clip)\"><g class=\"zoom\" transform=\"translate(0 0) scale(1)\">";
    // The track at a tenth of a pixel of the whole map's scale: finer steps would not show
    // before the deepest zoom.
    const double track_step = 0.1 / max_map_zoom;
    std::string track_d;
    size_t track_points = 0;
    for (const auto &line : track) {
        double last_x = NAN, last_y = NAN;
        bool open = false;
        for (const map_place &p : line) {
            // An unusable place breaks the line: the next good one starts with 'M', so no stroke
            // bridges the gap.
            if (!map_position_valid(p.lat, p.lon)) {
                open = false;
                continue;
            }
            const double lon = wraps && p.lon < 0 ? p.lon + 360 : p.lon;
            const double x = cx + (lon - lon0) * coslat * px_per_deg,
                         y = cy - (p.lat - lat0) * px_per_deg;
            // Measured from the last place written, not the last one read, so a slow drift adds up
            // until it is drawn.
            if (open && std::fabs(x - last_x) < track_step && std::fabs(y - last_y) < track_step)
                continue;
            char step[64];
            std::snprintf(step, sizeof step, "%c%.3f %.3f", open ? 'L' : 'M', x, y);
            track_d += step;
            last_x = x;
            last_y = y;
            open = true;
            ++track_points;
        }
    }
    if (!track_d.empty())
        out += "<path class=\"track\" data-n=\"" + std::to_string(track_points) +
               "\" fill=\"none\" stroke=\"#d0402b\" stroke-width=\"1.5\" "
               "stroke-linejoin=\"round\" vector-effect=\"non-scaling-stroke\" d=\"" +
               track_d + "\"/>";
    // The clicked point's halo, drawn under the points by the section's script.
    out += "<path class=\"picked\" display=\"none\" stroke=\"#e0161b\" stroke-width=\"15\" "
           "stroke-linecap=\"round\" vector-effect=\"non-scaling-stroke\" d=\"M0 0h0\"/>";

    // Each layer's colour indices, the first drawn now: grey below, one path per colour.
    std::string bars, first_keys;
    for (size_t k = 0; k < layers.size(); ++k) {
        std::vector<double> values;
        values.reserve(drawn.size());
        // A point with fewer values than there are layers gets NaN, and so the grey key.
        for (const map_point *p : drawn)
            values.push_back(k < p->values.size() ? p->values[k] : NAN);
        layer_scale s = scale_for(values);
        std::string keys(values.size(), '.');
        for (size_t i = 0; i < values.size(); ++i) {
            int c = colour_index(values[i], s.lo, s.hi, s.log);
            if (c >= 0)
                keys[i] = map_colour_keys[c];
        }
        bars += colour_bar(layers[k], s, keys, k);
        if (k == 0)
            first_keys = keys;
    }
    if (layers.empty())
        first_keys.assign(drawn.size(), '.');
    // Dense points drawn smaller, so that the colours of a busy area still show.
    const char *dot = drawn.size() <= 2000 ? "7" : drawn.size() <= 20000 ? "4" : "3";
    out += std::string("<g class=\"pts\" data-layer=\"0\" fill=\"none\" stroke-width=\"") + dot +
           "\" stroke-linecap=\"round\">";
    // Later paths paint over earlier ones, so grey lies lowest and the highest values end up on
    // top.
    std::string order = std::string(".") + map_colour_keys;
    for (char key : order) {
        std::string d;
        // A zero-length "h0" with round caps shows as a dot as wide as the stroke. Gathering a
        // colour's dots in one path keeps the element count at 33 at most, however many points
        // there are.
        for (size_t i = 0; i < first_keys.size(); ++i)
            if (first_keys[i] == key)
                d += 'M' + x_text[i] + ' ' + y_text[i] + "h0";
        if (d.empty())
            continue;
        size_t at = std::string(map_colour_keys).find(key);
        out += std::string("<path data-class=\"") + key + "\" stroke=\"" +
               (key == '.' ? std::string(grey) : palette()[at]) +
               "\" vector-effect=\"non-scaling-stroke\" d=\"" + d + "\"/>";
    }
    out += "</g></g></g>" + bars;

    // A scale bar of a round length, at most a quarter of the frame.
    double most_m = (frame_right - frame_left) / 4 / px_per_m;
    // Starts from the largest power of ten that fits, then tries 5 and 2 times it. At 4.52 pixels
    // per metre a quarter of the frame is about 33 m: 10 fits, 50 does not, 20 does, giving a bar
    // of 90.4 pixels.
    double len = std::pow(10, std::floor(std::log10(most_m)));
    for (double m : {5.0, 2.0})
        if (len * m <= most_m) {
            len *= m;
            break;
        }
    // The page's view script redraws the bar from the same 16 pixel insets, and divides data-px by
    // data-m for the scale; change them together or the bar jumps on the first zoom.
    double bar_px = len * px_per_m, sx = frame_left + 16, sy = frame_bottom - 16;
    out += "<g class=\"scalebar\" data-m=\"" + exact_num(len) + "\" data-px=\"" +
           exact_num(bar_px) + "\" stroke=\"#222\" stroke-width=\"2\"><path fill=\"none\" d=\"M" +
           svg_num(sx) + ' ' + svg_num(sy - 6) + 'V' + svg_num(sy) + 'h' + svg_num(bar_px) + 'V' +
           svg_num(sy - 6) + "\"/><text x=\"" + svg_num(sx + bar_px / 2) + "\" y=\"" +
           svg_num(sy - 10) + "\" text-anchor=\"middle\" stroke=\"none\">" + length_text(len) +
           "</text></g>";
    double nx = frame_left + 26, ny = frame_top + 14;
    out += "<g class=\"north\"><path d=\"M" + svg_num(nx) + ' ' + svg_num(ny + 12) +
           "l7 24-7-6-7 6z\" "
           "fill=\"#222\"/><text x=\"" +
           svg_num(nx) + "\" y=\"" + svg_num(ny + 8) +
           "\" text-anchor=\"middle\" font-weight=\"bold\">N</text></g>";
    if (wraps)
        out += "<text class=\"wraps\" x=\"" + svg_num(frame_right - 8) + "\" y=\"" +
               svg_num(frame_bottom - 10) +
               "\" text-anchor=\"end\">across 180°: west longitudes counted on past 180° E</text>";
    return out + "</svg>";
}

} // namespace vexmo

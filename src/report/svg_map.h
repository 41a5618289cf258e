// SPDX-License-Identifier: MIT
// A map of the readings' positions as an inline SVG, drawn from the positions alone (no tiles,
// nothing fetched): a local equirectangular projection (x = longitude times the cosine of the
// mean latitude, y = latitude, the same scale on both), points coloured by one quantity, a
// colour bar, a scale bar and a north arrow.
#ifndef VEXMO_SVG_MAP_H
#define VEXMO_SVG_MAP_H

#include <cstddef>
#include <string>
#include <vector>

namespace vexmo {

struct map_point {
    double lat, lon;            // degrees, WGS 84
    std::vector<double> values; // one per layer; NaN: none
    std::string info = {};      // what a click on the point shows, plain text
};
struct map_place {
    double lat, lon; // degrees, WGS 84
};
// The GPS track under the readings: each line is drawn unbroken, so a gap the positions are not
// taken across starts a new line.
using map_track = std::vector<std::vector<map_place>>;

// A latitude and longitude the map can place.
bool map_position_valid(double lat, double lon);
struct map_layer {
    std::string name; // a quantity, "Susc (SI)"
};

inline constexpr size_t map_colours = 32;

// The colour of value v in a layer whose scale runs from lo to hi (over log10 when log):
// "#rrggbb" from the palette, the grey of "no value" when v is not finite or, on a log scale,
// not positive.
std::string map_colour(double v, double lo, double hi, bool log);

// The map, coloured by the first layer. The <svg> carries the projection (data-lat0, data-lon0:
// the centre; data-coslat; data-px-per-deg: pixels per degree of latitude; data-cx, data-cy:
// the centre's pixel), so x = cx + (lon - lon0) * coslat * px_per_deg, y = cy - (lat - lat0) *
// px_per_deg, every drawn point's position (data-x, data-y) and the palette; one
// <g class="cbar"> per layer carries its scale (data-lo, data-hi, data-log) and one colour
// index per point (data-c: a character of map_colour_keys, '.' for grey), all but the first
// hidden. The scale bar's <g class="scalebar"> has data-m (metres) and data-px. Points whose
// position is not a valid latitude and longitude are left out. Names are plain text; escaped
// here. The points and the track (<path class="track">, under the points) sit in
// <g class="zoom">, whose transform the section's script changes to pan and zoom, inside a
// group clipped to the frame; the frame is fitted to the points, so a longer track runs out of
// it.
std::string svg_map(const std::vector<map_point> &points, const std::vector<map_layer> &layers,
                    const map_track &track = {});

inline constexpr const char *map_colour_keys = "0123456789abcdefghijklmnopqrstuv";

// The report's section: the map with a <select> of the layers that the section's own script
// recolours it by (hidden without script, the first layer shown), or a note that the folder is
// not geotagged when there are no points. The script pans (drag) and zooms (wheel, the zoom
// buttons; at most max_map_zoom times) the map, and a click within a few pixels of a point
// shows that point's info in #map-info (its index among the drawn points in data-point).
inline constexpr double max_map_zoom = 256;
std::string map_section(const std::vector<map_point> &points, const std::vector<map_layer> &layers,
                        bool geotagged = false, const map_track &track = {});

} // namespace vexmo

#endif

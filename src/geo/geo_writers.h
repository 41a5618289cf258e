// SPDX-License-Identifier: MIT
// GeoJSON (RFC 7946) and KML 2.2 files of located readings, as text appended to a string, so a
// caller writes a file piece by piece: the beginning, one piece per point, the end.
#ifndef VEXGEO_GEO_WRITERS_H
#define VEXGEO_GEO_WRITERS_H

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexgeo {

// unsigned_integer: as integer in GeoJSON; KML, whose signed integers have 32 bits, gives it
// its unsigned type.
enum class column_type { integer, unsigned_integer, real, text };

struct column {
    std::string name;
    column_type type;
};

// WGS 84 degrees; ele in metres. lat in [-90, 90], lon in [-180, 180], all finite.
struct point_fix {
    double lat, lon;
    std::optional<double> ele;
};

// Every function below appends to out and keeps what it already holds. The ones that take a
// row throw std::invalid_argument, with out unchanged, when fields and columns differ in
// number, a point is out of range or not finite, or (GeoJSON) a field is not a number of its
// column's type; text is never refused: invalid UTF-8 becomes U+FFFD.

// The opening of a FeatureCollection.
void geojson_begin(std::string &out);

// One Point feature: coordinates [lon, lat] or [lon, lat, ele] in the shortest text that reads
// back to the same double, every column a property. Integer and real fields become JSON
// numbers, "" and "nan", "inf", "-inf" become null, text fields JSON strings. fields: one text
// per column, in the columns' order, unquoted as read from the CSV row. first: no comma before.
void geojson_feature(std::string &out, bool first, const std::vector<column> &columns,
                     std::span<const std::string> fields, const point_fix &where);

// The closing of the FeatureCollection, after zero or more features.
void geojson_end(std::string &out);

// What a KML shows of a placemark beyond its fields, each a field's index or no_field: the
// field holding its UTC time (an xsd:dateTime, given to a TimeStamp so GIS tools can step
// through time), and the real field whose value picks its colour (kml_colour_class).
inline constexpr size_t no_field = size_t(-1);
struct kml_look {
    size_t time_field = no_field;
    size_t colour_field = no_field;
    std::string_view colour_note; // said after the colour field's name in the legend
};

// The colour classes: the decade of a value's magnitude, from below 0.001 to 100 and above,
// and one for no value (empty, not finite, or 0). Decades rather than the data's own range:
// a file written a placemark at a time cannot know its range before its first placemark.
struct kml_colour_class {
    std::string_view id;    // the Style's id
    std::string_view range; // what the legend says, "0.01 to 0.1"
    std::string_view abgr;  // KML's colour, aabbggrr
    std::string_view rgb;   // the same colour for HTML, #rrggbb
};
std::span<const kml_colour_class> kml_colour_classes();
// The class of a field's text (as kml_placemark reads it): an index into kml_colour_classes().
size_t kml_colour_class_of(std::string_view field);

// The opening of a KML Document named document_name, with the Schema of its placemarks' fields
// (int, uint, double or string by the columns' types), so that GIS tools read them typed.
// Throws std::invalid_argument when one of look's fields is not a column. With
// a colour field: a Style per colour class and a description naming the field and each class's
// colour and range.
void kml_begin(std::string &out, std::string_view document_name, const std::vector<column> &columns,
               const kml_look &look = {});

// One Placemark: its name, a description holding a table of every column's name and value,
// ExtendedData with one SimpleData element per column of the Schema (the field's text as it
// is; none for an empty field or a number field that is not finite, which readers take as
// null) and a Point at "lon,lat[,ele]". With look's fields: a TimeStamp when the time field is
// not empty, and the styleUrl of the colour field's class.
void kml_placemark(std::string &out, std::string_view name, const std::vector<column> &columns,
                   std::span<const std::string> fields, const point_fix &where,
                   const kml_look &look = {});

// The closing of the Document.
void kml_end(std::string &out);

} // namespace vexgeo

#endif

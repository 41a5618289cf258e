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

// The opening of a KML Document named document_name, with the Schema of its placemarks' fields
// (int, uint, double or string by the columns' types), so that GIS tools read them typed.
void kml_begin(std::string &out, std::string_view document_name,
               const std::vector<column> &columns);

// One Placemark: its name, a description holding a table of every column's name and value,
// ExtendedData with one SimpleData element per column of the Schema (the field's text as it
// is; none for an empty field or a number field that is not finite, which readers take as
// null) and a Point at "lon,lat[,ele]".
void kml_placemark(std::string &out, std::string_view name, const std::vector<column> &columns,
                   std::span<const std::string> fields, const point_fix &where);

// The closing of the Document.
void kml_end(std::string &out);

} // namespace vexgeo

#endif

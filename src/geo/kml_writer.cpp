// SPDX-License-Identifier: MIT
#include "geo_row.h"
#include "geo_text.h"
#include "geo_writers.h"

namespace vexgeo {

namespace {

// An HTML table in CDATA, readable in the file as in a viewer's balloon. Every text in it went
// through append_xml_text, which leaves no '>', so nothing can close the CDATA section early.
void append_description(std::string &out, const std::vector<column> &columns,
                        std::span<const std::string> fields) {
    out += "<description><![CDATA[<table>";
    for (size_t i = 0; i < columns.size(); ++i) {
        out += "<tr><th>";
        append_xml_text(out, columns[i].name);
        out += "</th><td>";
        append_xml_text(out, fields[i]);
        out += "</td></tr>";
    }
    out += "</table>]]></description>\n";
}

} // namespace

void kml_begin(std::string &out, std::string_view document_name) {
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n<name>";
    append_xml_text(out, document_name);
    out += "</name>\n";
}

void kml_placemark(std::string &out, std::string_view name, const std::vector<column> &columns,
                   std::span<const std::string> fields, const point_fix &where) {
    check_row(columns, fields, where);
    out += "<Placemark>\n<name>";
    append_xml_text(out, name);
    out += "</name>\n";
    append_description(out, columns, fields);
    out += "<ExtendedData>\n";
    for (size_t i = 0; i < columns.size(); ++i) {
        out += "<Data name=\"";
        append_xml_text(out, columns[i].name);
        out += "\"><value>";
        append_xml_text(out, fields[i]);
        out += "</value></Data>\n";
    }
    out += "</ExtendedData>\n<Point><coordinates>";
    append_coordinates(out, where);
    out += "</coordinates></Point>\n</Placemark>\n";
}

void kml_end(std::string &out) { out += "</Document>\n</kml>\n"; }

} // namespace vexgeo

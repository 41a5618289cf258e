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

const char *schema_type(column_type t) {
    switch (t) {
    case column_type::integer:
        return "int";
    case column_type::unsigned_integer:
        return "uint";
    case column_type::real:
        return "double";
    case column_type::text:
        break;
    }
    return "string";
}

// No value to give: readers take an absent SimpleData as null, where "" would read as 0 and
// "nan" is no KML number.
bool is_null(const column &c, const std::string &field) {
    if (c.type == column_type::text)
        return false;
    return field.empty() || field == "nan" || field == "inf" || field == "-inf";
}

} // namespace

void kml_begin(std::string &out, std::string_view document_name,
               const std::vector<column> &columns) {
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n<name>";
    append_xml_text(out, document_name);
    out += "</name>\n<Schema name=\"fields\" id=\"fields\">\n";
    for (const column &c : columns) {
        out += "<SimpleField name=\"";
        append_xml_text(out, c.name);
        out += "\" type=\"";
        out += schema_type(c.type);
        out += "\"/>\n";
    }
    out += "</Schema>\n";
}

void kml_placemark(std::string &out, std::string_view name, const std::vector<column> &columns,
                   std::span<const std::string> fields, const point_fix &where) {
    check_row(columns, fields, where);
    out += "<Placemark>\n<name>";
    append_xml_text(out, name);
    out += "</name>\n";
    append_description(out, columns, fields);
    out += "<ExtendedData><SchemaData schemaUrl=\"#fields\">\n";
    for (size_t i = 0; i < columns.size(); ++i) {
        if (is_null(columns[i], fields[i]))
            continue;
        out += "<SimpleData name=\"";
        append_xml_text(out, columns[i].name);
        out += "\">";
        append_xml_text(out, fields[i]);
        out += "</SimpleData>\n";
    }
    out += "</SchemaData></ExtendedData>\n<Point><coordinates>";
    append_coordinates(out, where);
    out += "</coordinates></Point>\n</Placemark>\n";
}

void kml_end(std::string &out) { out += "</Document>\n</kml>\n"; }

} // namespace vexgeo

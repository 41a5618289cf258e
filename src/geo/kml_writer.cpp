// SPDX-License-Identifier: MIT
#include "geo_row.h"
#include "geo_text.h"
#include "geo_writers.h"

#include <stdexcept>

namespace vexgeo {

namespace {

// An HTML table in CDATA, readable in the file as in a viewer's balloon. Every text in it went
// through append_xml_text, which leaves no '>', so nothing can close the CDATA section early.
void append_description(std::string &out, const std::vector<column> &columns,
                        std::span<const std::string> fields) {
    out += "<description><![CDATA[<table>";
    for (size_t i = 0; i < columns.size(); ++i) {
        out += "<tr><th>";
        // The escapes are meant for the HTML: CDATA hands "&lt;" on as it stands, and the viewer's
        // HTML then shows it as '<'.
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
        // Leaves the switch for the return below, which gives "string".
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

// The legend, in the Document's description, and a shared Style per colour class.
void append_colours(std::string &out, const column &by, std::string_view note) {
    out += "<description><![CDATA[<p>Colour: the decade of the magnitude of ";
    append_xml_text(out, by.name);
    if (!note.empty()) {
        out += ' ';
        append_xml_text(out, note);
    }
    out += ".</p><table>";
    for (const kml_colour_class &c : kml_colour_classes()) {
        out += "<tr><td style=\"background:";
        // HTML wants red, green, blue; the Style below wants alpha, blue, green, red. The class
        // with "#440154" here therefore has "ff540144" there.
        out += c.rgb;
        out += "\">&#160;&#160;&#160;</td><td>";
        out += c.range;
        out += "</td></tr>";
    }
    out += "</table>]]></description>\n";
    for (const kml_colour_class &c : kml_colour_classes()) {
        out += "<Style id=\"";
        out += c.id;
        out += "\"><IconStyle><color>";
        out += c.abgr;
        out += "</color></IconStyle></Style>\n";
    }
}

void check_look(const std::vector<column> &columns, const kml_look &look) {
    for (size_t f : {look.time_field, look.colour_field})
        if (f != no_field && f >= columns.size())
            throw std::invalid_argument("a KML look field is not one of the columns");
}

} // namespace

void kml_begin(std::string &out, std::string_view document_name, const std::vector<column> &columns,
               const kml_look &look) {
    // Checked before the first append, so that a refusal leaves out as it was, and before
    // colour_field is used as an index.
    check_look(columns, look);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n<name>";
    append_xml_text(out, document_name);
    out += "</name>\n";
    if (look.colour_field != no_field)
        append_colours(out, columns[look.colour_field], look.colour_note);
    // The id is what each placemark's schemaUrl "#fields" refers to; the two must change together.
    out += "<Schema name=\"fields\" id=\"fields\">\n";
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
                   std::span<const std::string> fields, const point_fix &where,
                   const kml_look &look) {
    // Both checks come before anything is appended. check_row makes sure there are as many fields
    // as columns, so an index that check_look accepts for the columns is good for fields too.
    check_row(columns, fields, where);
    check_look(columns, look);
    out += "<Placemark>\n<name>";
    append_xml_text(out, name);
    out += "</name>\n";
    // In the order KML's schema gives a Feature's elements.
    append_description(out, columns, fields);
    if (look.time_field != no_field && !fields[look.time_field].empty()) {
        out += "<TimeStamp><when>";
        append_xml_text(out, fields[look.time_field]);
        out += "</when></TimeStamp>\n";
    }
    if (look.colour_field != no_field) {
        out += "<styleUrl>#";
        // The class index runs from 0 to 7 and the table has eight entries. "0.05" reaches the
        // bounds 0.001 and 0.01, which gives index 3, "colour_0.01". The Style it names is written
        // by kml_begin only when its look has a colour field, so both functions need the same
        // look.
        out += kml_colour_classes()[kml_colour_class_of(fields[look.colour_field])].id;
        out += "</styleUrl>\n";
    }
    out += "<ExtendedData><SchemaData schemaUrl=\"#fields\">\n";
    for (size_t i = 0; i < columns.size(); ++i) {
        // Left out here only; the description's table still has a row for the column.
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

// Closes the two elements that kml_begin leaves open, so it comes after the last placemark.
void kml_end(std::string &out) { out += "</Document>\n</kml>\n"; }

} // namespace vexgeo

// SPDX-License-Identifier: MIT
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "geo_row.h"
#include "geo_text.h"
#include "geo_writers.h"

namespace vexgeo {

namespace {

[[noreturn]] void refuse(const column &c, const std::string &field, const char *what) {
    std::string quoted;
    append_json_string(quoted, field);
    throw std::invalid_argument("column " + c.name + ": " + quoted + " is not " + what);
}

// Any number of digits: an integer column may hold more than 64 bits' worth. Leading zeros go,
// since JSON has none.
void append_integer(std::string &out, const column &c, const std::string &field) {
    std::string_view digits = field;
    bool negative = !digits.empty() && digits.front() == '-';
    if (negative)
        digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        refuse(c, field, "an integer");
    size_t first = digits.find_first_not_of('0');
    digits.remove_prefix(first == std::string_view::npos ? digits.size() - 1 : first);
    if (negative && digits != "0")
        out += '-';
    out += digits;
}

// Written back as the shortest double text, which for a float's shortest text is that text's
// number exactly, in JSON's grammar whatever the CSV's looked like. A whole number gets ".0":
// readers such as GDAL type a property by its texts, and one of only "0" and "12" would become
// an integer field.
void append_real(std::string &out, const column &c, const std::string &field) {
    double v = 0;
    const char *end = field.data() + field.size();
    auto [stop, ec] = std::from_chars(field.data(), end, v);
    if (ec == std::errc::result_out_of_range)
        refuse(c, field, "a number within a double's range");
    if (ec != std::errc() || stop != end)
        refuse(c, field, "a number");
    if (!std::isfinite(v)) {
        out += "null"; // JSON has no NaN or infinity
        return;
    }
    size_t start = out.size();
    append_double(out, v);
    if (out.find_first_of(".e", start) == std::string::npos)
        out += ".0";
}

void append_value(std::string &out, const column &c, const std::string &field) {
    if (c.type == column_type::text) {
        append_json_string(out, field);
    } else if (field.empty()) {
        out += "null";
    } else if (c.type == column_type::integer || c.type == column_type::unsigned_integer) {
        append_integer(out, c, field);
    } else {
        append_real(out, c, field);
    }
}

} // namespace

void geojson_begin(std::string &out) { out += "{\"type\":\"FeatureCollection\",\"features\":[\n"; }

void geojson_feature(std::string &out, bool first, const std::vector<column> &columns,
                     std::span<const std::string> fields, const point_fix &where) {
    check_row(columns, fields, where);
    append_scope scope(out);
    if (!first)
        out += ",\n";
    out += "{\"type\":\"Feature\",\"geometry\":{\"type\":\"Point\",\"coordinates\":[";
    append_coordinates(out, where);
    out += "]},\"properties\":{";
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i != 0)
            out += ',';
        append_json_string(out, columns[i].name);
        out += ':';
        append_value(out, columns[i], fields[i]);
    }
    out += "}}";
    scope.keep();
}

void geojson_end(std::string &out) { out += "\n]}\n"; }

} // namespace vexgeo

// SPDX-License-Identifier: MIT
// The GeoJSON writer's text, read back by nlohmann::json; the checks both writers share.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "geo_writers.h"

using namespace vexgeo;
using nlohmann::json;

namespace {

// One feature's input. fields holds one text per column, in the order of the columns, because the
// writers refuse a row of any other length. where is latitude, longitude and an optional
// elevation, in that order.
struct row {
    std::vector<std::string> fields;
    point_fix where;
};

// Runs the writer's whole sequence: begin, one call per row, end. Only the first row is passed
// true for i == 0, so a separator missing or doubled between features would make the parse throw
// and fail the calling test.
json geojson_of(const std::vector<column> &columns, const std::vector<row> &rows) {
    std::string out;
    geojson_begin(out);
    for (size_t i = 0; i < rows.size(); ++i)
        geojson_feature(out, i == 0, columns, rows[i].fields, rows[i].where);
    geojson_end(out);
    return json::parse(out); // throws on bad JSON, invalid UTF-8 included
}

// Writes a single feature with the single column c at latitude 1, longitude 2 and hands back its
// properties object. at(0) throws when the feature is not there, where [] would go on with a wrong
// value.
json properties_of(const column &c, const std::string &field) {
    json doc = geojson_of({c}, {{{field}, {1, 2, {}}}});
    return doc["features"].at(0)["properties"];
}

// Compares representations rather than values: == takes -0.0 and 0.0 for equal, so it would not
// notice a sign lost on the way through the text.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

TEST(GeojsonWriter, ZeroAndManyFeaturesMakeAFeatureCollection) {
    json empty = geojson_of({}, {});
    EXPECT_EQ(empty["type"], "FeatureCollection");
    EXPECT_TRUE(empty["features"].is_array());
    EXPECT_TRUE(empty["features"].empty());

    // The second row alone has an elevation (5). It must not disturb the order of the first two
    // coordinates or the features around it.
    std::vector<column> columns = {{"entry", column_type::integer}, {"note", column_type::text}};
    json doc = geojson_of(
        columns,
        {{{"1", "a"}, {10, 20, {}}}, {{"2", "b"}, {11, 21, 5}}, {{"3", "c"}, {12, 22, {}}}});
    ASSERT_EQ(doc["features"].size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const json &f = doc["features"][i];
        EXPECT_EQ(f["type"], "Feature");
        EXPECT_EQ(f["geometry"]["type"], "Point");
        EXPECT_EQ(f["properties"]["entry"], i + 1);
        EXPECT_EQ(f["properties"]["note"], std::string(1, char('a' + i)));
        EXPECT_EQ(f["geometry"]["coordinates"][0], 20 + i); // longitude first
        EXPECT_EQ(f["geometry"]["coordinates"][1], 10 + i);
    }
}

TEST(GeojsonWriter, FieldsBecomeValuesOfTheirColumnsType) {
    // The JSON type of expected matters as much as its value: it decides below which comparison a
    // case gets.
    struct case_ {
        column_type type;
        std::string field;
        json expected;
    };
    // JSON allows no leading zeros, so "007" has to be rewritten as 7. It also has no form for nan
    // or infinity, so a real column turns them into null, as it does an empty field. A text column
    // never gives null: "" stays an empty string, and "nan" and "42" stay strings.
    const case_ cases[] = {
        {column_type::integer, "42", 42},
        {column_type::integer, "-7", -7},
        {column_type::integer, "007", 7},
        {column_type::integer, "-0", 0},
        {column_type::integer, "", nullptr},
        {column_type::integer, "18446744073709551615", 18446744073709551615u},
        {column_type::real, "1.5e-05", 1.5e-05},
        {column_type::real, "0.1", 0.1},
        {column_type::real, "-3.4028235e+38", -3.4028235e+38},
        {column_type::real, "16777216", 16777216.0}, // still a real, for readers that guess
        {column_type::real, "0", 0.0},
        {column_type::real, "-0", -0.0},
        {column_type::real, "1e+20", 1e20},
        {column_type::real, "", nullptr},
        {column_type::real, "nan", nullptr},
        {column_type::real, "inf", nullptr},
        {column_type::real, "-inf", nullptr},
        {column_type::text, "", ""},
        {column_type::text, "nan", "nan"},
        {column_type::text, "42", "42"},
    };
    for (const case_ &c : cases) {
        SCOPED_TRACE(c.field);
        json value = properties_of({"v", c.type}, c.field)["v"];
        // nlohmann reads a number as a float only if its text has a fraction or an exponent, so
        // "16777216" in a real column passes only when written as something like 16777216.0. The
        // bits are compared to keep the sign of "-0".
        if (c.expected.is_number_float()) {
            ASSERT_TRUE(value.is_number_float()) << value;
            EXPECT_TRUE(same_bits(value.get<double>(), c.expected.get<double>())) << value;
        } else {
            // nlohmann reads 42 as unsigned and -7 as signed; == compares the numbers.
            EXPECT_EQ(value.is_number_integer(), c.expected.is_number_integer()) << value;
            // Equality alone would accept 42.0 for 42, since nlohmann compares numbers across
            // types. The check before it pins the integer type.
            EXPECT_EQ(value, c.expected);
        }
    }
    // Beyond 64 bits the digits still make a number, not a refusal.
    json big = properties_of({"v", column_type::integer}, "123456789012345678901234567890")["v"];
    // nlohmann falls back to a double for an integer too large for 64 bits, so these 30 digits
    // read back as about 1.23e29.
    EXPECT_TRUE(big.is_number());
    EXPECT_DOUBLE_EQ(big.get<double>(), 1.2345678901234568e29);
}

TEST(GeojsonWriter, HostileTextComesBackAsItWasOrAsReplacementCharacters) {
    struct case_ {
        std::string text, expected;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    // Well-formed UTF-8 and control characters must survive unchanged. Each byte of a malformed
    // sequence becomes its own U+FFFD: the cut E2 82 gives two, the surrogate ED A0 80 three, F4
    // 90 80 80 four. The text with a NUL is built with its length, 20, because the constructor
    // from a plain literal would stop at the NUL.
    const case_ cases[] = {
        {"say \"hi\" \\ back", "say \"hi\" \\ back"},
        {"<b>&amp;</b> ]]> </script>", "<b>&amp;</b> ]]> </script>"},
        {std::string("nul\0 bell\a esc\x1b del\x7f", 20),
         std::string("nul\0 bell\a esc\x1b del\x7f", 20)},
        {"tab\tline\ncr\r", "tab\tline\ncr\r"},
        {"\xC2\x85 C1 \xC2\xB5 \xE2\x82\xAC \xF0\x9D\x84\x9E",
         "\xC2\x85 C1 \xC2\xB5 \xE2\x82\xAC \xF0\x9D\x84\x9E"},
        {"bad \xFF byte", "bad " + fffd + " byte"},
        {"cut \xE2\x82", "cut " + fffd + fffd},
        {"overlong \xC0\xAF", "overlong " + fffd + fffd},
        {"surrogate \xED\xA0\x80", "surrogate " + fffd + fffd + fffd},
        {"beyond \xF4\x90\x80\x80", "beyond " + fffd + fffd + fffd + fffd},
    };
    for (const case_ &c : cases) {
        SCOPED_TRACE(c.text);
        // As a value and as a property's name.
        json props = properties_of({c.text, column_type::text}, c.text);
        ASSERT_EQ(props.size(), 1u);
        EXPECT_EQ(props.begin().key(), c.expected);
        EXPECT_EQ(props.begin().value(), c.expected);
    }
}

TEST(GeojsonWriter, CoordinatesReadBackToTheSameDoubles) {
    struct case_ {
        double lat, lon;
    };
    // The nextafter values are one step from a round number and are lost if too few digits are
    // written. The smallest denormal and 1e-300 test the exponents, and the last two rows show
    // that the limits themselves, 90 and 180, are accepted.
    const case_ cases[] = {
        {0.1, 0.2},
        {-33.86882000000001, 151.20929499999999},
        {std::nextafter(45.0, 90.0), std::nextafter(-120.0, 0.0)},
        {std::numeric_limits<double>::denorm_min(), 1e-300},
        {90, 180},
        {-90, -180},
    };
    for (const case_ &c : cases) {
        SCOPED_TRACE(c.lat);
        // Gives each case an elevation of its own with a fraction to preserve: longitude 180 makes
        // about 180000000.1, longitude 1e-300 makes 0.1.
        const double ele = c.lon * 1e6 + 0.1;
        json doc = geojson_of({}, {{{}, {c.lat, c.lon, {}}}, {{}, {c.lat, c.lon, ele}}});
        json flat = doc["features"][0]["geometry"]["coordinates"];
        json high = doc["features"][1]["geometry"]["coordinates"];
        ASSERT_EQ(flat.size(), 2u); // no elevation written when there is none
        ASSERT_EQ(high.size(), 3u);
        for (const json &p : {flat, high}) {
            EXPECT_TRUE(same_bits(p[0].get<double>(), c.lon)) << p;
            EXPECT_TRUE(same_bits(p[1].get<double>(), c.lat)) << p;
        }
        EXPECT_TRUE(same_bits(high[2].get<double>(), ele)) << high;
    }
}

TEST(GeoWriters, BadRowsAreRefusedAndLeaveTheOutputAsItWas) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct case_ {
        const char *what;
        column_type type;
        std::vector<std::string> fields;
        point_fix where;
        bool kml_too; // KML writes every field as text and refuses only the row's shape
    };
    // Each row breaks one rule only, so a throw can be put down to that rule. The table is written
    // with one column, which makes {} one field short and {"a", "b"} one too many.
    const case_ cases[] = {
        {"fraction as integer", column_type::integer, {"4.5"}, {1, 2, {}}, false},
        {"word as integer", column_type::integer, {"abc"}, {1, 2, {}}, false},
        {"sign alone", column_type::integer, {"-"}, {1, 2, {}}, false},
        {"plus sign", column_type::integer, {"+1"}, {1, 2, {}}, false},
        {"space", column_type::integer, {" 1"}, {1, 2, {}}, false},
        {"word as real", column_type::real, {"abc"}, {1, 2, {}}, false},
        {"trailing junk", column_type::real, {"1.5x"}, {1, 2, {}}, false},
        {"beyond a double", column_type::real, {"1e999"}, {1, 2, {}}, false},
        {"too few fields", column_type::text, {}, {1, 2, {}}, true},
        {"too many fields", column_type::text, {"a", "b"}, {1, 2, {}}, true},
        {"latitude past a pole", column_type::text, {"a"}, {90.5, 2, {}}, true},
        {"longitude past 180", column_type::text, {"a"}, {1, -180.5, {}}, true},
        {"latitude nan", column_type::text, {"a"}, {nan, 2, {}}, true},
        {"longitude inf", column_type::text, {"a"}, {1, inf, {}}, true},
        {"elevation nan", column_type::text, {"a"}, {1, 2, nan}, true},
    };
    for (const case_ &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<column> columns = {{"v", c.type}};
        // The output starts non-empty and first is passed as false, as in the middle of a
        // document. Anything appended before the row was found bad, a separator included, would
        // show up in the comparison with "before".
        std::string out = "before";
        EXPECT_THROW(geojson_feature(out, false, columns, c.fields, c.where),
                     std::invalid_argument);
        EXPECT_EQ(out, "before");
        if (c.kml_too) {
            EXPECT_THROW(kml_placemark(out, "p", columns, c.fields, c.where),
                         std::invalid_argument);
            EXPECT_EQ(out, "before");
        }
    }
}

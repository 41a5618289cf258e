// SPDX-License-Identifier: MIT
// The writers' files as GDAL reads them: a few points with typed and hostile fields, written as
// GeoJSON and KML, then listed by ogrinfo (-so for the fields' types, the full listing for each
// feature's values and point).
//
// What GDAL 3.6 makes of the KML, whose placemarks hold SchemaData of a typed Schema:
// - LIBKML, the driver ogrinfo picks when it is built in (Debian's is), gives each SimpleField a
//   field of its type (int: Integer, uint: Integer64, double: Real, string: String) beside its
//   own fields (Name, description, timestamp, begin, end, altitudeMode, tessellate, extrude,
//   visibility, drawOrder, icon); an absent SimpleData is null. The layer is named after the
//   Document's <name>. (Untyped <Data> elements came out as String fields whatever they held.)
// - The plain KML driver (what is left with GDAL_SKIP=LIBKML) ignores ExtendedData altogether:
//   it gives only Name and Description, and the points.
// GeoJSON keeps the types: Integer (Integer64 beyond 32 bits), Real, String, null as (null).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sys/wait.h>

#include "geo_writers.h"

using namespace vexgeo;

namespace {

const std::string fffd = "\xEF\xBF\xBD";
// No line break: ogrinfo prints one field a line.
const std::string hostile = "say \"hi\" \\ <b>&amp;</b> ]]> 'q' \x01 bad\xFF \xC2\xB5\xE2\x82\xAC";
const std::string hostile_json =
    "say \"hi\" \\ <b>&amp;</b> ]]> 'q' \x01 bad" + fffd + " \xC2\xB5\xE2\x82\xAC";
const std::string hostile_kml =
    "say \"hi\" \\ <b>&amp;</b> ]]> 'q' " + fffd + " bad" + fffd + " \xC2\xB5\xE2\x82\xAC";

const std::vector<column> columns = {{"entry", column_type::integer},
                                     {"count", column_type::unsigned_integer},
                                     {"susc", column_type::real},
                                     {"cond", column_type::real},
                                     {"note", column_type::text}};
// susc holds only whole numbers and a nan: still a Real field.
const std::vector<std::vector<std::string>> rows = {{"1", "5000000000", "0", "1.5e-05", hostile},
                                                    {"2", "", "12", "-inf", ""},
                                                    {"3", "7", "nan", "", "plain"}};
const std::vector<point_fix> points = {
    {-33.86882, 151.209295, {}}, {48.8566, 2.3522, 35.5}, {0.1, -0.2, {}}};
const std::string document_name = "doc <&> \"x\"";
const std::vector<std::string> times = {"2024-03-31T10:00:00Z", "", "1999-12-31T23:59:59Z"};

struct feature {
    std::map<std::string, std::pair<std::string, std::string>> fields; // name: type, value
    std::vector<double> point;
    bool has_z = false;
};

struct listing {
    int status;
    std::string text;
};

class GdalReader : public testing::Test {
protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/vexgeo-ogrinfo-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::string geojson, kml;
        geojson_begin(geojson);
        kml_begin(kml, document_name, columns);
        for (size_t i = 0; i < rows.size(); ++i) {
            geojson_feature(geojson, i == 0, columns, rows[i], points[i]);
            kml_placemark(kml, "point " + std::to_string(i), columns, rows[i], points[i]);
        }
        geojson_end(geojson);
        kml_end(kml);
        std::ofstream(dir_ / "points.geojson", std::ios::binary) << geojson;
        std::ofstream(dir_ / "points.kml", std::ios::binary) << kml;
        // The same points with their times and colours.
        const std::vector<column> timed_columns = {{"time_utc", column_type::text},
                                                   {"susc", column_type::real}};
        const kml_look look{0, 1, {}};
        std::string timed;
        kml_begin(timed, "timed", timed_columns, look);
        for (size_t i = 0; i < times.size(); ++i)
            kml_placemark(timed, "point " + std::to_string(i), timed_columns,
                          std::vector<std::string>{times[i], rows[i][2]}, points[i], look);
        kml_end(timed);
        std::ofstream(dir_ / "timed.kml", std::ios::binary) << timed;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

    static listing run(const std::string &options, const std::string &file) {
        std::string command = std::string("'") + VEXGEO_OGRINFO + "' " + options + " -ro -al '" +
                              (dir_ / file).string() + "' 2>&1";
        listing l{-1, {}};
        FILE *p = popen(command.c_str(), "r");
        if (!p)
            return l;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            l.text.append(buffer, n);
        l.status = pclose(p);
        return l;
    }

    static inline std::filesystem::path dir_;
};

long feature_count(const std::string &text) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("\nFeature Count: (\\d+)\n")))
        return -1;
    return std::stol(m[1]);
}

// The summary's field list: "name: Type (width.precision)".
std::map<std::string, std::string> field_types(const std::string &text) {
    std::map<std::string, std::string> types;
    std::regex line("^(\\w+): (\\w+) \\(\\d+\\.\\d+\\)$", std::regex::multiline);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line);
         it != std::sregex_iterator(); ++it)
        types[(*it)[1]] = (*it)[2];
    return types;
}

std::vector<feature> features(const std::string &text) {
    std::vector<feature> found;
    std::regex field("^  (\\w+) \\((\\w+)\\) = (.*)$"), point("^  POINT (Z )?\\(([^)]*)\\)$");
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string l = text.substr(start, end - start);
        start = end + 1;
        std::smatch m;
        if (l.rfind("OGRFeature(", 0) == 0)
            found.emplace_back();
        else if (found.empty())
            continue;
        else if (std::regex_match(l, m, field))
            found.back().fields[m[1]] = {m[2], m[3]};
        else if (std::regex_match(l, m, point)) {
            found.back().has_z = m[1].matched;
            std::string numbers = m[2];
            char *p = numbers.data();
            while (*p) {
                char *stop;
                found.back().point.push_back(std::strtod(p, &stop));
                if (stop == p)
                    break;
                p = stop;
            }
        }
    }
    return found;
}

// ogrinfo prints 15 significant digits: every coordinate here has fewer, so it reads back exactly.
void expect_points(const std::vector<feature> &read) {
    ASSERT_EQ(read.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(i);
        std::vector<double> expected = {points[i].lon, points[i].lat};
        if (points[i].ele)
            expected.push_back(*points[i].ele);
        EXPECT_EQ(read[i].point, expected);
        EXPECT_EQ(read[i].has_z, points[i].ele.has_value());
    }
}

} // namespace

TEST_F(GdalReader, ReadsTheGeojsonFieldsWithTheirTypes) {
    listing summary = run("-so", "points.geojson");
    ASSERT_EQ(summary.status, 0) << summary.text;
    EXPECT_EQ(feature_count(summary.text), 3) << summary.text;
    std::map<std::string, std::string> expected_types = {{"entry", "Integer"},
                                                         {"count", "Integer64"},
                                                         {"susc", "Real"},
                                                         {"cond", "Real"},
                                                         {"note", "String"}};
    EXPECT_EQ(field_types(summary.text), expected_types) << summary.text;

    listing all = run("", "points.geojson");
    ASSERT_EQ(all.status, 0) << all.text;
    std::vector<feature> read = features(all.text);
    expect_points(read);
    ASSERT_EQ(read.size(), 3u);
    using value = std::pair<std::string, std::string>;
    EXPECT_EQ(read[0].fields["count"], value("Integer64", "5000000000"));
    EXPECT_EQ(read[0].fields["susc"], value("Real", "0"));
    EXPECT_EQ(read[0].fields["cond"], value("Real", "1.5e-05"));
    EXPECT_EQ(read[0].fields["note"], value("String", hostile_json));
    EXPECT_EQ(read[1].fields["count"], value("Integer64", "(null)"));
    EXPECT_EQ(read[1].fields["cond"], value("Real", "(null)"));
    EXPECT_EQ(read[1].fields["note"], value("String", ""));
    EXPECT_EQ(read[2].fields["entry"], value("Integer", "3"));
    EXPECT_EQ(read[2].fields["susc"], value("Real", "(null)"));
}

TEST_F(GdalReader, ReadsTheKmlFieldsTyped) {
    listing summary = run("-so", "points.kml");
    ASSERT_EQ(summary.status, 0) << summary.text;
    EXPECT_NE(summary.text.find("using driver `LIBKML'"), std::string::npos) << summary.text;
    EXPECT_NE(summary.text.find("\nLayer name: " + document_name + "\n"), std::string::npos)
        << summary.text;
    EXPECT_EQ(feature_count(summary.text), 3) << summary.text;
    std::map<std::string, std::string> types = field_types(summary.text);
    const char *expected_types[] = {"Integer", "Integer64", "Real", "Real", "String"};
    for (size_t c = 0; c < columns.size(); ++c)
        EXPECT_EQ(types[columns[c].name], expected_types[c]) << columns[c].name;

    listing all = run("", "points.kml");
    ASSERT_EQ(all.status, 0) << all.text;
    std::vector<feature> read = features(all.text);
    expect_points(read);
    ASSERT_EQ(read.size(), 3u);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i].fields["Name"].second, "point " + std::to_string(i));
        for (size_t c = 0; c < columns.size(); ++c) {
            const std::string &text = rows[i][c];
            const bool null = columns[c].type != column_type::text &&
                              (text.empty() || text == "nan" || text == "-inf");
            if (null) {
                EXPECT_EQ(read[i].fields.count(columns[c].name), 0u) << columns[c].name;
                continue;
            }
            const std::pair<std::string, std::string> expected{
                expected_types[c], c == 4 && i == 0 ? hostile_kml : text};
            EXPECT_EQ(read[i].fields[columns[c].name], expected) << columns[c].name;
        }
    }
    EXPECT_NE(read[0].fields["description"].second.find(
                  "<th>note</th><td>say &quot;hi&quot; \\ &lt;b&gt;&amp;amp;&lt;/b&gt; ]]&gt; "),
              std::string::npos)
        << read[0].fields["description"].second;
}

TEST_F(GdalReader, TheOlderKmlDriverReadsNamesAndPoints) {
    listing all = run("--config GDAL_SKIP LIBKML", "points.kml");
    ASSERT_EQ(all.status, 0) << all.text;
    EXPECT_NE(all.text.find("using driver `KML'"), std::string::npos) << all.text;
    EXPECT_EQ(feature_count(all.text), 3) << all.text;
    std::vector<feature> read = features(all.text);
    expect_points(read);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[2].fields["Name"].second, "point 2");
    EXPECT_NE(read[2].fields["Description"].second.find("<th>note</th><td>plain</td>"),
              std::string::npos);
}

// GIS tools step through time by the placemarks' TimeStamp (GDAL's timestamp) and colour them by
// their Style.
TEST_F(GdalReader, ReadsEachPlacemarksTimeAndStyle) {
    listing all = run("", "timed.kml");
    ASSERT_EQ(all.status, 0) << all.text;
    std::vector<feature> read = features(all.text);
    ASSERT_EQ(read.size(), 3u) << all.text;
    using value = std::pair<std::string, std::string>;
    EXPECT_EQ(read[0].fields["timestamp"], value("DateTime", "2024/03/31 10:00:00+00"));
    EXPECT_EQ(read[1].fields.count("timestamp"), 0u); // no time: ogrinfo lists no timestamp
    EXPECT_EQ(read[2].fields["timestamp"], value("DateTime", "1999/12/31 23:59:59+00"));
    // susc 0, 12 and nan: three classes, each a style of the document.
    std::vector<std::string> styles;
    std::regex style("^  Style = @(\\S+)$", std::regex::multiline);
    for (auto it = std::sregex_iterator(all.text.begin(), all.text.end(), style);
         it != std::sregex_iterator(); ++it)
        styles.push_back((*it)[1]);
    EXPECT_EQ(styles, (std::vector<std::string>{"colour_below_0.001", "colour_10", "colour_none"}))
        << all.text;
}

// SPDX-License-Identifier: MIT
// The KML writer's text, read back by expat (Linux only: Windows reads XML with XmlLite).
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include <expat.h>

#include "geo_writers.h"

using namespace vexgeo;

namespace {

// A node of the parsed tree. Each node owns its children through pointers, so an element keeps its
// address while its parent's list grows, and text holds only the element's own characters, not
// those of its children.
struct element {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;
    std::vector<std::unique_ptr<element>> children;

    // Looks at direct children only and returns the first match. A missing element throws, so a
    // chain of child() calls ends the test instead of reading something that isn't there.
    const element &child(const std::string &n) const {
        for (const auto &c : children)
            if (c->name == n)
                return *c;
        throw std::runtime_error("no " + n + " in " + name);
    }
    // The pointers are borrowed from the tree and last only as long as it does. No match gives an
    // empty list, which lets a test check that an element is absent without the throw of child().
    std::vector<const element *> all(const std::string &n) const {
        std::vector<const element *> found;
        for (const auto &c : children)
            if (c->name == n)
                found.push_back(c.get());
        return found;
    }
};

// Builds the tree from expat's callbacks. The functions are static because expat takes plain
// function pointers, and the builder comes back to them as the user data.
struct tree_builder {
    element root;
    // The elements whose end tag has not come yet, innermost last. It starts with the nameless
    // root so that the top element has a parent too. It points into this same object, so a builder
    // must stay where it was made.
    std::vector<element *> open{&root};

    static void start(void *self, const XML_Char *name, const XML_Char **attributes) {
        auto &b = *static_cast<tree_builder *>(self);
        auto e = std::make_unique<element>();
        e->name = name;
        // Expat passes names and values alternately in one array ended by a null pointer, hence
        // the step of two.
        for (size_t i = 0; attributes[i]; i += 2)
            e->attributes[attributes[i]] = attributes[i + 1];
        // Taken before the move below, which leaves e empty.
        element *raw = e.get();
        b.open.back()->children.push_back(std::move(e));
        b.open.push_back(raw);
    }
    static void end(void *self, const XML_Char *) {
        static_cast<tree_builder *>(self)->open.pop_back();
    }
    // Expat may hand over one run of text in several calls, so the pieces are appended. They are
    // not null-terminated, so the length must be used.
    static void text(void *self, const XML_Char *s, int n) {
        static_cast<tree_builder *>(self)->open.back()->text.append(s, size_t(n));
    }
};

// The document's kml element; fails the test on any XML error.
std::unique_ptr<element> parse_kml(const std::string &text) {
    // Declared before the parser, so it is destroyed after it and the user data pointer stays
    // valid for the parser's whole life.
    tree_builder b;
    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr),
                                                                        XML_ParserFree);
    XML_SetUserData(parser.get(), &b);
    XML_SetElementHandler(parser.get(), tree_builder::start, tree_builder::end);
    XML_SetCharacterDataHandler(parser.get(), tree_builder::text);
    // The last argument marks this as the end of the input, so an element left open is an error
    // too.
    if (XML_Parse(parser.get(), text.data(), int(text.size()), 1) != XML_STATUS_OK) {
        // A fatal ASSERT can't be used in a function that returns a value. The failure is recorded
        // here, and the null result stops the caller at its own ASSERT_TRUE.
        ADD_FAILURE() << XML_ErrorString(XML_GetErrorCode(parser.get())) << " at line "
                      << XML_GetCurrentLineNumber(parser.get()) << ":\n"
                      << text;
        return nullptr;
    }
    if (b.root.children.size() != 1)
        return nullptr;
    return std::move(b.root.children[0]);
}

// Writes a whole document in the order the writer needs: begin, one placemark for each row, end. A
// row pairs its texts, in column order, with its position, and row i is named "point i", counted
// from 0.
std::string kml_of(std::string_view document, const std::vector<column> &columns,
                   const std::vector<std::pair<std::vector<std::string>, point_fix>> &rows) {
    std::string out;
    kml_begin(out, document, columns);
    for (size_t i = 0; i < rows.size(); ++i)
        kml_placemark(out, "point " + std::to_string(i), columns, rows[i].first, rows[i].second);
    kml_end(out);
    return out;
}

const std::string fffd = "\xEF\xBF\xBD";

} // namespace

TEST(KmlWriter, ZeroPlacemarksMakeANamedDocument) {
    // A bare ampersand would be an XML error, so getting "a & b" back shows that the name was
    // escaped.
    auto kml = parse_kml(kml_of("a & b", {}, {}));
    ASSERT_TRUE(kml);
    EXPECT_EQ(kml->name, "kml");
    EXPECT_EQ(kml->attributes.at("xmlns"), "http://www.opengis.net/kml/2.2");
    EXPECT_EQ(kml->child("Document").child("name").text, "a & b");
    EXPECT_TRUE(kml->child("Document").all("Placemark").empty());
}

TEST(KmlWriter, EachColumnIsATypedFieldAndARowOfTheDescription) {
    std::vector<column> columns = {{"entry", column_type::integer},
                                   {"entry_value", column_type::unsigned_integer},
                                   {"susc", column_type::real},
                                   {"note", column_type::text}};
    auto kml = parse_kml(kml_of("log", columns,
                                {{{"7", "4294967294", "1.5e-05", "first"}, {1, 2, {}}},
                                 {{"8", "", "nan", ""}, {3, 4, {}}}}));
    ASSERT_TRUE(kml);
    const element &document = kml->child("Document");
    auto fields = document.child("Schema").all("SimpleField");
    ASSERT_EQ(fields.size(), 4u);
    const char *types[][2] = {
        {"entry", "int"}, {"entry_value", "uint"}, {"susc", "double"}, {"note", "string"}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(fields[i]->attributes.at("name"), types[i][0]);
        EXPECT_EQ(fields[i]->attributes.at("type"), types[i][1]);
    }
    EXPECT_EQ(document.child("Schema").attributes.at("id"), "fields");
    auto placemarks = document.all("Placemark");
    ASSERT_EQ(placemarks.size(), 2u);
    // The second row is the one with the blanks; the first, with every field filled, must give all
    // four values below.
    const element &p = *placemarks[1];
    EXPECT_EQ(p.child("name").text, "point 1");
    const element &schema_data = p.child("ExtendedData").child("SchemaData");
    // The reference is "#" plus the id of the Schema checked above.
    EXPECT_EQ(schema_data.attributes.at("schemaUrl"), "#fields");
    // An empty number and a NaN are left out (null); an empty text is kept.
    auto data = schema_data.all("SimpleData");
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0]->attributes.at("name"), "entry");
    EXPECT_EQ(data[0]->text, "8");
    EXPECT_EQ(data[1]->attributes.at("name"), "note");
    EXPECT_EQ(data[1]->text, "");
    EXPECT_EQ(placemarks[0]->child("ExtendedData").child("SchemaData").all("SimpleData").size(),
              4u);
    // Unlike SchemaData, the table keeps a row for every column: the empty number has an empty
    // cell and "nan" stands as it was given.
    EXPECT_EQ(p.child("description").text, "<table><tr><th>entry</th><td>8</td></tr>"
                                           "<tr><th>entry_value</th><td></td></tr>"
                                           "<tr><th>susc</th><td>nan</td></tr>"
                                           "<tr><th>note</th><td></td></tr></table>");
}

// Each text is used at once as document name, column name, placemark name and value, so it passes
// through element text, an attribute and the HTML table.
TEST(KmlWriter, HostileTextStaysText) {
    struct case_ {
        std::string text;
        std::string value; // what an XML reader gets back
        std::string cell;  // the description's HTML for it
    };
    // An XML reader turns a raw carriage return into a line feed, and raw tabs and line breaks in
    // an attribute into spaces, so these must come back unchanged. The text with a NUL needs its
    // length, 16, or it would end there. Invalid bytes are replaced one by one: the cut-off pair
    // at the end gives two replacement characters.
    const case_ cases[] = {
        {"a<b>&\"c\"'d'", "a<b>&\"c\"'d'", "a&lt;b&gt;&amp;&quot;c&quot;&#39;d&#39;"},
        {"]]></description><x>", "]]></description><x>", "]]&gt;&lt;/description&gt;&lt;x&gt;"},
        {"tab\tline\ncr\r.", "tab\tline\ncr\r.", "tab&#9;line&#10;cr&#13;."},
        {std::string("nul\0 bell\a esc\x1b.", 16),
         "nul" + fffd + " bell" + fffd + " esc" + fffd + ".",
         "nul" + fffd + " bell" + fffd + " esc" + fffd + "."},
        {"\xEF\xBF\xBE \xEF\xBF\xBF", fffd + " " + fffd, fffd + " " + fffd},
        {"\xC2\xB5 \xE2\x82\xAC \xF0\x9D\x84\x9E", "\xC2\xB5 \xE2\x82\xAC \xF0\x9D\x84\x9E",
         "\xC2\xB5 \xE2\x82\xAC \xF0\x9D\x84\x9E"},
        {"bad \xFF \xE2\x82", "bad " + fffd + " " + fffd + fffd, "bad " + fffd + " " + fffd + fffd},
    };
    for (const case_ &c : cases) {
        SCOPED_TRACE(c.text);
        std::string out;
        const std::vector<column> columns = {{c.text, column_type::text}};
        kml_begin(out, c.text, columns);
        kml_placemark(out, c.text, columns, std::vector{c.text}, {1, 2, {}});
        kml_end(out);
        auto kml = parse_kml(out);
        ASSERT_TRUE(kml);
        const element &document = kml->child("Document");
        EXPECT_EQ(document.child("name").text, c.value);
        const element &p = document.child("Placemark");
        EXPECT_EQ(p.child("name").text, c.value);
        EXPECT_EQ(document.child("Schema").child("SimpleField").attributes.at("name"), c.value);
        const element &data = p.child("ExtendedData").child("SchemaData").child("SimpleData");
        EXPECT_EQ(data.attributes.at("name"), c.value);
        EXPECT_EQ(data.text, c.value);
        // Expat has undone the XML escaping, so what is left is the HTML itself, whose own escapes
        // must still be in place: "<" reads as "&lt;" here.
        EXPECT_EQ(p.child("description").text,
                  "<table><tr><th>" + c.cell + "</th><td>" + c.cell + "</td></tr></table>");
    }
}

TEST(KmlWriter, CoordinatesAreLonLatAndEleWhenThereIsOne) {
    struct case_ {
        point_fix where;
        std::vector<double> expected;
    };
    // A position is given latitude first and written longitude first, so {0.1, 0.2} must read 0.2,
    // 0.1. The value next to 45 differs from it by about 7e-15 and is lost unless 17 significant
    // digits are written.
    const case_ cases[] = {
        {{0.1, 0.2, {}}, {0.2, 0.1}},
        {{-33.86882000000001, 151.20929499999999, 12.3},
         {151.20929499999999, -33.86882000000001, 12.3}},
        {{std::nextafter(45.0, 90.0), -180, -0.5}, {-180, std::nextafter(45.0, 90.0), -0.5}},
        {{90, 1e-300, {}}, {1e-300, 90}},
    };
    for (const case_ &c : cases) {
        auto kml = parse_kml(kml_of("d", {}, {{{}, c.where}}));
        ASSERT_TRUE(kml);
        std::string text =
            kml->child("Document").child("Placemark").child("Point").child("coordinates").text;
        SCOPED_TRACE(text);
        std::vector<double> read;
        const char *p = text.data(), *end = p + text.size();
        while (p < end) {
            double v;
            auto [stop, ec] = std::from_chars(p, end, v);
            ASSERT_EQ(ec, std::errc());
            read.push_back(v);
            // Steps over one comma, or stops at the end. The check after it rejects other
            // separators, such as a space.
            p = stop < end && *stop == ',' ? stop + 1 : stop;
            ASSERT_TRUE(stop == end || *stop == ',');
        }
        // Also shows that a missing height is left out, not written as zero: two numbers are
        // expected then, not three.
        ASSERT_EQ(read.size(), c.expected.size());
        // Compares the bits, so each number must survive the trip through text exactly.
        for (size_t i = 0; i < read.size(); ++i)
            EXPECT_EQ(std::memcmp(&read[i], &c.expected[i], sizeof(double)), 0) << read[i];
    }
}

// Each class from its lower bound on, by magnitude; no value is a class of its own.
TEST(KmlWriter, ColourClassIsTheDecadeOfTheMagnitude) {
    // Text that is not wholly a finite number has no value, so "1.5x" and "-inf" land there, while
    // "0" is a value. Lower bounds are inclusive: 0.00099 is below 0.001, but 0.001 starts the
    // next class. The sign is dropped, so -0.05 falls in 0.01 to 0.1.
    const std::pair<const char *, const char *> cases[] = {
        {"", "no value"},           {"nan", "no value"},        {"-inf", "no value"},
        {"abc", "no value"},        {"1.5x", "no value"},       {"0", "below 0.001"},
        {"0.00099", "below 0.001"}, {"0.001", "0.001 to 0.01"}, {"-0.05", "0.01 to 0.1"},
        {"0.1", "0.1 to 1"},        {"9.99", "1 to 10"},        {"24.826", "10 to 100"},
        {"-100", "100 and above"},  {"1e300", "100 and above"}};
    for (const auto &[text, range] : cases)
        EXPECT_EQ(kml_colour_classes()[kml_colour_class_of(text)].range, range) << text;
}

// With a look: each placemark's time as a TimeStamp (none for an empty time) and a styleUrl
// naming one of the document's Styles, which the document's description explains.
TEST(KmlWriter, PlacemarksCarryTheirTimeAndColourClass) {
    const std::vector<column> columns = {{"time_utc", column_type::text},
                                         {"susc", column_type::real}};
    // The time is column 0 and the coloured value column 1; the last text follows the value's name
    // in the legend. The same look goes to kml_begin, which writes the Styles, and to each
    // placemark, which refers to them.
    const kml_look look{0, 1, "(SI)"};
    std::string out;
    kml_begin(out, "log", columns, look);
    kml_placemark(out, "a", columns, std::vector<std::string>{"2024-03-31T10:00:00Z", "24.8"},
                  {1, 2, {}}, look);
    kml_placemark(out, "b", columns, std::vector<std::string>{"", "nan"}, {1, 2, {}}, look);
    kml_end(out);
    auto kml = parse_kml(out);
    ASSERT_TRUE(kml);
    const element &document = kml->child("Document");
    std::map<std::string, std::string> styles; // id: colour
    for (const element *s : document.all("Style"))
        styles[s->attributes.at("id")] = s->child("IconStyle").child("color").text;
    // Styles sharing an id would collapse into one map entry, so equal sizes also show that the
    // ids differ.
    ASSERT_EQ(styles.size(), kml_colour_classes().size());
    const std::string legend = document.child("description").text;
    EXPECT_NE(legend.find("susc (SI)"), std::string::npos) << legend;
    for (const auto &c : kml_colour_classes())
        EXPECT_NE(legend.find(std::string(c.rgb) + "\">&#160;&#160;&#160;</td><td>" +
                              std::string(c.range)),
                  std::string::npos)
            << c.range;
    auto placemarks = document.all("Placemark");
    ASSERT_EQ(placemarks.size(), 2u);
    EXPECT_EQ(placemarks[0]->child("TimeStamp").child("when").text, "2024-03-31T10:00:00Z");
    EXPECT_TRUE(placemarks[1]->all("TimeStamp").empty());
    const std::string a = placemarks[0]->child("styleUrl").text,
                      b = placemarks[1]->child("styleUrl").text;
    ASSERT_EQ(a.substr(0, 1), "#");
    // KML writes colours as alpha, blue, green, red, so this is opaque 90d743 in the usual order,
    // for 24.8 in the class 10 to 100. The "nan" row gets the grey of no value. A styleUrl naming
    // no Style makes at() throw.
    EXPECT_EQ(styles.at(a.substr(1)), "ff43d790");
    EXPECT_EQ(styles.at(b.substr(1)), "ff999999");
    // Without a look neither is written, as before.
    EXPECT_EQ(
        kml_of("log", columns, {{{"2024-03-31T10:00:00Z", "24.8"}, {1, 2, {}}}}).find("TimeStamp"),
        std::string::npos);
}

TEST(KmlWriter, ALookFieldOutsideTheColumnsIsRefused) {
    const std::vector<column> columns = {{"susc", column_type::real}};
    std::string out = "kept";
    // With one column only index 0 exists, so 1 is out of range, here for the value and in the
    // next call for the time.
    EXPECT_THROW(kml_begin(out, "log", columns, {no_field, 1, {}}), std::invalid_argument);
    EXPECT_THROW(kml_placemark(out, "p", columns, std::vector<std::string>{"1"}, {1, 2, {}},
                               {1, no_field, {}}),
                 std::invalid_argument);
    // Both calls must refuse before they append anything, so the caller's text is left as it was.
    EXPECT_EQ(out, "kept");
}

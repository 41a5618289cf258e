// SPDX-License-Identifier: MIT
// GPX documents read into timed points, on whichever XML back end this platform builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gpx.h"

namespace {

using vexgeo::track_point;

// 2026-03-01T12:00:00Z
constexpr double noon = 1772366400;

// utc is in seconds since 1970 and counts only when ok is true; refused cases leave it at its
// default.
struct time_case {
    const char *text;
    bool ok;
    double utc = 0;
};

TEST(GpxTime, ReadsDateTimesWithTheirZoneAndRefusesTheRest) {
    // A zone's offset is subtracted from the clock time: 14:30 at +02:30 is 12:00 UTC, 01:45 on 2
    // March at +13:45 is noon on 1 March, and 22:00:00.5 on 28 February at -14:00 is half a second
    // past noon on 1 March. Offsets end at 14:00, so +14:01 is refused. So are hour 24, second 60
    // and dates the calendar lacks, while 29 February 2024 is accepted.
    const time_case cases[] = {
        {"2026-03-01T12:00:00Z", true, noon},
        {"1970-01-01T00:00:00Z", true, 0},
        {"2024-02-29T23:59:59Z", true, 1709251199},
        {"2026-03-01T12:00:00.25Z", true, noon + 0.25},
        {"2026-03-01T12:00:00.123456789Z", true, noon + 0.123456789},
        {"2026-03-01T14:30:00+02:30", true, noon},
        {"2026-03-01T07:00:00-05:00", true, noon},
        {"2026-03-02T01:45:00+13:45", true, noon},
        {"2026-02-28T22:00:00.5-14:00", true, noon + 0.5},
        {"2026-03-01T12:00:00", true, noon}, // no zone: UTC
        {"2026-03-01 12:00:00Z", false},     // no T
        {"2026-03-01T12:00:00.Z", false},    // a point without digits
        {"2026-03-01T12:00Z", false},
        {"2026-3-01T12:00:00Z", false},
        {"2023-02-29T12:00:00Z", false}, // no such day
        {"2026-04-31T12:00:00Z", false},
        {"2026-13-01T12:00:00Z", false},
        {"2026-00-01T12:00:00Z", false},
        {"2026-03-00T12:00:00Z", false},
        {"2026-03-01T24:00:00Z", false},
        {"2026-03-01T12:60:00Z", false},
        {"2026-03-01T12:00:60Z", false},
        {"2026-03-01T12:00:00+14:01", false},
        {"2026-03-01T12:00:00+02:60", false},
        {"2026-03-01T12:00:00+0200", false},
        {"2026-03-01T12:00:00Zjunk", false},
        {" 2026-03-01T12:00:00Z", false},
        {"yesterday", false},
        {"", false},
    };
    for (const time_case &c : cases) {
        SCOPED_TRACE(c.text);
        // A marker that no accepted case produces. After a refusal it must still be -1, which
        // shows that parse_gpx_time leaves its output alone when it fails.
        double utc = -1;
        ASSERT_EQ(vexgeo::parse_gpx_time(c.text, utc), c.ok);
        EXPECT_NEAR(utc, c.ok ? c.utc : -1, 1e-6);
    }
}

// Hands the document over a byte at a time: every event and value split as far as it can be.
class one_byte_source final : public vexgeo::xml_source {
public:
    // Keeps a view, not a copy, so the document's string has to outlive the source.
    explicit one_byte_source(std::string_view xml) : rest_(xml) {}
    std::ptrdiff_t read(char *buffer, size_t room, std::string &) override {
        // A return of 0 tells the reader that the document has ended. Failure is a negative
        // return, which this source never gives.
        if (rest_.empty() || room == 0)
            return 0;
        buffer[0] = rest_.front();
        rest_.remove_prefix(1);
        return 1;
    }

private:
    std::string_view rest_;
};

// want lists the points in document order and leaves out those without a time, since they are not
// taken.
struct document_case {
    const char *name;
    std::string xml;
    std::vector<track_point> want;
};

// The points held from from on.
std::vector<track_point> points_of(const vexgeo::track_points &held, size_t from = 0) {
    // Goes through size() and [] into a plain vector, so the result can be compared with a literal
    // list. A from at or past the end gives an empty vector.
    std::vector<track_point> out;
    for (size_t i = from; i < held.size(); ++i)
        out.push_back(held[i]);
    return out;
}

// A failed ASSERT here leaves only this function, and the calling test goes on. Times get a
// tolerance of 1e-6 because doubles near 1.77e9 are about 2.4e-7 apart, so a fraction of a second
// cannot be held exactly.
void expect_points(const std::vector<track_point> &got, const std::vector<track_point> &want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("point " + std::to_string(i));
        EXPECT_NEAR(got[i].t, want[i].t, 1e-6);
        EXPECT_DOUBLE_EQ(got[i].lat, want[i].lat);
        EXPECT_DOUBLE_EQ(got[i].lon, want[i].lon);
        // Must hold before the elevations are dereferenced: if only one side had a value, the
        // other would be read while empty.
        ASSERT_EQ(got[i].ele.has_value(), want[i].ele.has_value());
        if (want[i].ele) {
            EXPECT_DOUBLE_EQ(*got[i].ele, *want[i].ele);
        }
    }
}

TEST(GpxRead, TakesEveryTimedPointOfTracksRoutesAndWaypoints) {
    // The first document has five trkpt elements and yields four points, as the one at 47.6 has no
    // time; the metadata's time adds none. Blanks and line breaks around a time or ele are
    // stripped by the reader, since parse_gpx_time itself refuses a leading space. Time and ele
    // may come in either order, and "+1" and "2e1" are read as 1 and 20.
    const document_case cases[] = {
        {"1.1, default namespace, two tracks of several segments",
         R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="test" xmlns="http://www.topografix.com/GPX/1/1">
  <metadata><time>2020-01-01T00:00:00Z</time></metadata>
  <trk><name>a</name>
    <trkseg>
      <trkpt lat="47.5" lon="8.25"><ele>410.5</ele><time>2026-03-01T12:00:00Z</time></trkpt>
      <trkpt lat="47.6" lon="8.26"><ele>411</ele></trkpt>
      <trkpt lat="-33.875" lon="-151.25"><time> 2026-03-01T12:00:01.5Z
      </time></trkpt>
    </trkseg>
    <trkseg><trkpt lat="+1" lon="2e1"><time>2026-03-01T12:00:03Z</time><ele> -3.5 </ele></trkpt></trkseg>
  </trk>
  <trk><trkseg><trkpt lat="90" lon="-180"><time>2026-03-01T14:00:04+02:00</time></trkpt></trkseg></trk>
</gpx>)",
         {{noon, 47.5, 8.25, 410.5},
          {noon + 1.5, -33.875, -151.25, {}},
          {noon + 3, 1, 20, -3.5},
          {noon + 4, 90, -180, {}}}},
        {"1.0, prefixed namespace, routes and waypoints",
         R"(<g:gpx version="1.0" xmlns:g="http://www.topografix.com/GPX/1/0">
<g:wpt lat="1.5" lon="2.5"><g:ele>7</g:ele><g:time>2026-03-01T07:00:10-05:00</g:time></g:wpt>
<g:wpt lat="1.6" lon="2.6"><g:name>no time</g:name></g:wpt>
<g:rte><g:rtept lat="3" lon="4"><g:time>2026-03-01T12:00:20.125Z</g:time></g:rtept></g:rte>
</g:gpx>)",
         {{noon + 10, 1.5, 2.5, 7}, {noon + 20.125, 3, 4, {}}}},
        {"no namespace",
         R"(<gpx><wpt lat="0" lon="0"><time>2026-03-01T12:00:00Z</time></wpt></gpx>)",
         {{noon, 0, 0, {}}}},
        // Only the point's own GPX children count: a time or ele of an extension, or one in a
        // track's metadata, is not the point's.
        {"times and heights of other namespaces",
         R"(<gpx xmlns="http://www.topografix.com/GPX/1/1" xmlns:x="urn:x">
<wpt lat="1" lon="2"><extensions><x:time>2026-03-01T12:00:00Z</x:time><x:ele>9</x:ele></extensions></wpt>
<wpt lat="3" lon="4"><x:time>2026-03-01T12:00:00Z</x:time></wpt>
<wpt lat="5" lon="6"><extensions><time>2026-03-01T12:00:00Z</time></extensions><x:ele>1</x:ele><time>2026-03-01T12:00:05Z</time></wpt>
<trk><time>2026-03-01T12:00:00Z</time><trkpt lat="7" lon="8"><time>2026-03-01T12:00:00Z</time></trkpt></trk>
</gpx>)",
         {{noon + 5, 5, 6, {}}}},
    };
    for (const document_case &c : cases) {
        SCOPED_TRACE(c.name);
        vexgeo::track_points points{{1, 2, 3, 4}}; // held from an earlier file: kept
        std::string problem;
        ASSERT_TRUE(vexgeo::read_gpx(c.xml, points, problem)) << problem;
        // Stops the test before points[0] is read from an empty list.
        ASSERT_GE(points.size(), 1u);
        EXPECT_EQ(points[0].t, 1);
        // Skips the point held beforehand, so only what this document appended is compared.
        expect_points(points_of(points, 1), c.want);
        // The same document handed over a byte at a time reads the same.
        one_byte_source slow(c.xml);
        // Starts empty, so the slow read is compared from its first point and owes nothing to the
        // fast one.
        vexgeo::track_points again;
        ASSERT_TRUE(vexgeo::read_gpx(slow, again, problem)) << problem;
        expect_points(points_of(again), c.want);
    }
}

std::string wpt(const std::string &attributes, const std::string &children) {
    return R"(<gpx xmlns="http://www.topografix.com/GPX/1/1">
<wpt )" + attributes +
           ">" + children + "</wpt>\n</gpx>";
}
// Gives a refusal case a point that would otherwise count, so the document is refused for the
// fault under test and not for having no timed point.
const std::string timed = "<time>2026-03-01T12:00:00Z</time>";

// Makes a document exactly depth elements deep, all on one line. The timed wpt comes before the
// nesting, so a point has already been read when the limit is met: a refusal has to drop it, and
// an accepted document returns it.
std::string nested(int depth) {
    std::string xml = R"(<gpx xmlns="http://www.topografix.com/GPX/1/1"><wpt lat="1" lon="2">)" +
                      timed + "</wpt>";
    // Starts at 1 because gpx itself is the first level: nested(65) opens 64 extensions inside it.
    for (int i = 1; i < depth; ++i)
        xml += "<extensions>";
    for (int i = 1; i < depth; ++i)
        xml += "</extensions>";
    return xml + "</gpx>";
}

// problem is either the exact text expected or the parser_complaint pointer itself, which asks for
// the looser match in problem_is.
struct refusal_case {
    const char *name;
    std::string xml;
    const char *problem; // the whole text; the parser's own complaint, where it has the say
};

// Each parser words its complaint, and counts its lines, in its own way.
constexpr const char *parser_complaint = "line N: not well-formed XML (...)";

// Compares want by address, so a case has to name the constant parser_complaint; a literal with
// the same words may have another address and would then be matched word for word.
bool problem_is(const std::string &problem, const char *want) {
    if (want != parser_complaint)
        return problem == want;
    return problem.starts_with("line ") &&
           problem.find(": not well-formed XML (") != problem.npos && problem.ends_with(")");
}

TEST(GpxRead, RefusesMalformedAndHostileDocumentsAndKeepsThePointsHeld) {
    const refusal_case cases[] = {
        {"not XML", "lat,lon,time\n1,2,3\n", parser_complaint},
        {"nothing", "", parser_complaint},
        {"truncated",
         R"(<gpx xmlns="http://www.topografix.com/GPX/1/1">
<trk><trkseg><trkpt lat="1" lon="2"><time>2026-03-01T12:00:00Z</time></trkpt>
<trkpt lat="1" lon=)",
         parser_complaint},
        {"mismatched tags", "<gpx><wpt lat=\"1\" lon=\"2\"></gpx></wpt>", parser_complaint},
        {"wrong root", R"(<kml xmlns="http://www.opengis.net/kml/2.2"><Placemark/></kml>)",
         "line 1: the root element is kml, not gpx"},
        {"gpx of another namespace", R"(<gpx xmlns="http://www.topografix.com/GPX/2/0"/>)",
         R"(line 1: the gpx element's namespace "http://www.topografix.com/GPX/2/0" is not GPX 1.0 or 1.1)"},
        {"billion laughs", R"(<?xml version="1.0"?>
<!DOCTYPE gpx [
 <!ENTITY lol "lol">
 <!ENTITY lol1 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
 <!ENTITY lol2 "&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;">
 <!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">
 <!ENTITY lol4 "&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;">
]>
<gpx><wpt lat="1" lon="2"><name>&lol4;</name><time>2026-03-01T12:00:00Z</time></wpt></gpx>)",
         "line 2: a DOCTYPE is not allowed"},
        {"external entity", R"(<?xml version="1.0"?>
<!DOCTYPE gpx [<!ENTITY xxe SYSTEM "file:///etc/passwd">]>
<gpx><wpt lat="1" lon="2"><name>&xxe;</name><time>2026-03-01T12:00:00Z</time></wpt></gpx>)",
         "line 2: a DOCTYPE is not allowed"},
        {"undeclared entity", wpt(R"(lat="1" lon="2")", "<name>&xxe;</name>" + timed),
         "line 2: an entity other than the five predefined ones"},
        {"lat 91", wpt(R"(lat="91" lon="2")", timed), "line 2: wpt lat 91 is out of range"},
        {"lon -180.5", wpt(R"(lat="1" lon="-180.5")", timed),
         "line 2: wpt lon -180.5 is out of range"},
        {"lon abc", wpt(R"(lat="1" lon="abc")", timed), R"(line 2: wpt lon "abc" is not a number)"},
        {"lat nan", wpt(R"(lat="nan" lon="2")", timed), R"(line 2: wpt lat "nan" is not a number)"},
        {"lat inf", wpt(R"(lat="inf" lon="2")", timed), R"(line 2: wpt lat "inf" is not a number)"},
        {"lat 1e999", wpt(R"(lat="1e999" lon="2")", timed),
         R"(line 2: wpt lat "1e999" is not a number)"},
        {"lat empty", wpt(R"(lat="" lon="2")", timed), R"(line 2: wpt lat "" is not a number)"},
        {"lon missing", wpt(R"(lat="1")", timed), "line 2: wpt lon is missing"},
        {"lat of another namespace", wpt(R"(xmlns:x="urn:x" x:lat="1" lon="2")", timed),
         "line 2: wpt lat is missing"},
        {"time yesterday", wpt(R"(lat="1" lon="2")", "<time>yesterday</time>"),
         R"(line 2: unreadable time "yesterday")"},
        {"time very long",
         wpt(R"(lat="1" lon="2")",
             "<time>2026-03-01T12:00:00Z" + std::string(100000, ' ') + "x</time>"),
         "line 2: time longer than 128 bytes"},
        {"ele high", wpt(R"(lat="1" lon="2")", "<ele>high</ele>" + timed),
         R"(line 2: unreadable ele "high")"},
        {"65 elements deep", nested(65), "line 1: deeper than 64 elements"},
        {"no timed point",
         R"(<gpx xmlns="http://www.topografix.com/GPX/1/1">
<wpt lat="1" lon="2"/><trk><trkseg><trkpt lat="1" lon="2"><ele>3</ele></trkpt></trkseg></trk>
</gpx>)",
         "no track point, route point or waypoint with a time"},
        // A trkpt outside a trkseg is not a track point, and its time is no point's.
        {"points out of place",
         R"(<gpx><trk><trkpt lat="1" lon="2"><time>2026-03-01T12:00:00Z</time></trkpt></trk></gpx>)",
         "no track point, route point or waypoint with a time"},
    };
    for (const refusal_case &c : cases) {
        SCOPED_TRACE(c.name);
        // One point with an elevation and one without, so the comparison after a refusal covers
        // both forms.
        const std::vector<track_point> held{{1, 2, 3, 4}, {5, 6, 7, {}}};
        vexgeo::track_points points{held[0], held[1]};
        std::string problem;
        EXPECT_FALSE(vexgeo::read_gpx(c.xml, points, problem));
        EXPECT_TRUE(problem_is(problem, c.problem)) << problem;
        expect_points(points_of(points), held);
        // Exact messages must match here too, so neither the line count nor the quoted value may
        // depend on how the bytes were split between reads. The points go in again after one
        // refusal and must come through the second unchanged.
        one_byte_source slow(c.xml);
        EXPECT_FALSE(vexgeo::read_gpx(slow, points, problem));
        EXPECT_TRUE(problem_is(problem, c.problem)) << problem;
        expect_points(points_of(points), held);
    }
}

// A source that fails after some bytes: its own why, without a line, and the points held kept.
class failing_source final : public vexgeo::xml_source {
public:
    // good is the number of bytes handed over before the failure. It must not exceed the
    // document's length, because read reports the bytes it asked for without checking how many
    // were copied. The string is owned, so a temporary may be passed.
    failing_source(std::string xml, size_t good) : xml_(std::move(xml)), good_(good) {}
    std::ptrdiff_t read(char *buffer, size_t room, std::string &why) override {
        // The failure comes on the call after the last good byte, never together with data. Calls
        // after that fail in the same way, since at_ no longer moves.
        if (at_ >= good_) {
            why = "cannot be read: Input/output error";
            return -1;
        }
        // at_ is below good_ at this point, so the unsigned subtraction cannot wrap.
        const size_t n = std::min(room, good_ - at_);
        xml_.copy(buffer, n, at_);
        at_ += n;
        return std::ptrdiff_t(n);
    }

private:
    std::string xml_;
    size_t good_, at_ = 0;
};

TEST(GpxRead, AFailingSourceIsNamedAndTakesNothing) {
    std::string xml = R"(<gpx xmlns="http://www.topografix.com/GPX/1/1">)";
    // Each waypoint takes 61 bytes, so the document is about 305,000 bytes long and is not likely
    // to be taken in one read.
    for (int i = 0; i < 5000; ++i)
        xml += R"(<wpt lat="1" lon="2">)" + timed + "</wpt>\n";
    xml += "</gpx>";
    // Past the first piece the parser is handed, so that some points were taken before it fails.
    failing_source source(xml, xml.size() - 10);
    // The 10 bytes held back are "</gpx>" and the end of the last "</wpt>", so 4999 waypoints are
    // complete when the source fails. None of them may be left in points, only the one held
    // before.
    vexgeo::track_points points{{1, 2, 3, 4}};
    std::string problem;
    EXPECT_FALSE(vexgeo::read_gpx(source, points, problem));
    EXPECT_EQ(problem, "cannot be read: Input/output error");
    expect_points(points_of(points), {{1, 2, 3, 4}});
}

// The accepted side of the depth limit, next to the refusal of nested(65). The single point is the
// wpt that nested places before the extensions.
TEST(GpxRead, SixtyFourElementsDeepIsStillRead) {
    vexgeo::track_points points;
    std::string problem;
    ASSERT_TRUE(vexgeo::read_gpx(nested(64), points, problem)) << problem;
    EXPECT_EQ(points.size(), 1u);
}

} // namespace

namespace {

// The members are filled by position in the table below: eph, epv, mode, satellites, listed. A {}
// stands for a value that must be absent.
struct quality_case {
    const char *point; // the trkpt's children after its time
    std::optional<double> eph, epv;
    std::optional<int> mode, satellites;
    bool listed = true; // a point stating nothing is not listed
};

// Holds no state of its own; it exists to carry the parameter type for TEST_P.
class GpxQuality : public ::testing::TestWithParam<quality_case> {};

// googletest finds this by the argument's namespace and shows the case's XML in its output.
// Without it a struct with no stream operator is printed as raw bytes.
void PrintTo(const quality_case &c, std::ostream *os) { *os << c.point; }

} // namespace

TEST_P(GpxQuality, IsReadWhereStatedAndNoneWhereUnreadable) {
    const quality_case &c = GetParam();
    // The first trkpt has a time and takes the case's children. The second states a fix but has no
    // time, so it must appear neither in points nor in quality. The prefix v is bound to the
    // namespace whose eph and epv are read, and o to a foreign one.
    const std::string xml =
        std::string("<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" xmlns:v=\"urn:vexmo:live:1\" "
                    "xmlns:o=\"urn:other\"><trk><trkseg>"
                    "<trkpt lat=\"1\" lon=\"2\"><time>2026-03-01T12:00:00Z</time>") +
        c.point + "</trkpt><trkpt lat=\"1\" lon=\"2\"><fix>3d</fix></trkpt></trkseg></trk></gpx>";
    vexgeo::track_points points;
    std::vector<vexgeo::point_quality> quality;
    std::string problem;
    ASSERT_TRUE(vexgeo::read_gpx(xml, points, problem, &quality)) << problem;
    // The point is kept even when its quality values are unreadable or missing; these never cause
    // a refusal.
    EXPECT_EQ(points.size(), 1u);
    ASSERT_EQ(quality.size(), c.listed ? 1u : 0u) << c.point; // the untimed point is not
    if (!c.listed)
        return;
    // The time is what ties a quality entry to its point, as the two lists can differ in length.
    // Noon is a whole number of seconds, so it compares exactly.
    EXPECT_EQ(quality[0].t, noon);
    // Comparing optionals checks absence as well as value: an eph expected as {} fails if any
    // number was read. The numbers used, 1.25, 2.5 and 0.5, are exact in binary and need no
    // tolerance.
    EXPECT_EQ(quality[0].eph, c.eph) << c.point;
    EXPECT_EQ(quality[0].epv, c.epv) << c.point;
    EXPECT_EQ(quality[0].mode, c.mode) << c.point;
    EXPECT_EQ(quality[0].satellites, c.satellites) << c.point;
}

// The first case states all four values, with blanks around the 7 and an exponent in 2.5e0. A
// point is left out of the list only when none of the four could be read: with dgps, a satellite
// count of -1 and an eph of x nothing is left, while <fix>2d</fix> alone is enough to be listed.
INSTANTIATE_TEST_SUITE_P(
    Cases, GpxQuality,
    ::testing::Values(
        quality_case{"<fix>3d</fix><sat> 7 </sat><extensions><v:eph>1.25</v:eph>"
                     "<v:epv>2.5e0</v:epv></extensions>",
                     1.25, 2.5, 3, 7},
        quality_case{"<fix>2d</fix>", {}, {}, 2, {}},
        // GPX's other fix values say no 2D or 3D mode; bad numbers are none, not a refusal.
        quality_case{"<fix>dgps</fix><sat>-1</sat><extensions><v:eph>x</v:eph></extensions>",
                     {},
                     {},
                     {},
                     {},
                     false},
        quality_case{"<sat>12</sat><extensions><v:epv>0.5</v:epv></extensions>", {}, 0.5, {}, 12},
        // eph of another namespace, or outside extensions, is not the fix's.
        quality_case{
            "<extensions><o:eph>1</o:eph></extensions><v:eph>2</v:eph>", {}, {}, {}, {}, false},
        quality_case{"", {}, {}, {}, {}, false}));

// A quality value past the length a value may have is none, not its first part.
TEST(GpxQualityLength, AnOverlongValueIsNone) {
    // The sat text is a 7 followed by 200 blanks. Cut at a length limit and stripped, it would
    // look like a proper 7, so the reader has to notice the excess and drop the value.
    const std::string xml = "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\"><wpt lat=\"1\" "
                            "lon=\"2\"><time>2026-03-01T12:00:00Z</time><fix>3d</fix><sat>7" +
                            std::string(200, ' ') + "</sat></wpt></gpx>";
    vexgeo::track_points points;
    std::vector<vexgeo::point_quality> quality;
    std::string problem;
    ASSERT_TRUE(vexgeo::read_gpx(xml, points, problem, &quality)) << problem;
    ASSERT_EQ(quality.size(), 1u);
    // The fix next to it is still read, so one overlong value costs neither the point nor its
    // other values. An overlong time, by contrast, refuses the whole document.
    EXPECT_EQ(quality[0].mode, 3);
    EXPECT_FALSE(quality[0].satellites.has_value());
}

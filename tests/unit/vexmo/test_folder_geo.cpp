// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "folder_geo.h"
#include "saved_folder.h"
#include "sha256.h"

#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Each test writes track files and a matching log.json document into a temporary folder, loads
// them as a folder_geo and asks it for the time, place or quality of a reading. The helpers supply
// the shared inputs: a short track, the log that names it with its SHA-256, and readings on one
// fixed day. Files have to be on disk before load runs, because the log's path and checksum are
// held against them. Two further tests need no folder and check how typed time options and the
// maximum gap are parsed, including what a refusal leaves in the output.
const std::string gpx = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" "
                        "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>"
                        "<trkpt lat=\"47\" lon=\"8\"><time>2024-05-01T10:00:00Z</time></trkpt>"
                        "<trkpt lat=\"48\" lon=\"9\"><time>2024-05-01T10:01:40Z</time></trkpt>"
                        "</trkseg></trk></gpx>\n";

std::string sha_of(const std::string &text) {
    return vexmo::sha256_hex(reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

// The hash is passed in rather than taken from a file, so a case can record one that no longer
// matches. The nested braces make "tracks" an array holding one object, which the quality test
// relies on when it appends a second track. The gap of 120 s exceeds the 100 s between the two
// points of gpx.
nlohmann::json log_with(const std::string &file, const std::string &sha) {
    return {{"instrument", {{"serial", "A1"}, {"clock_offset_s", 0}}},
            {"time", {{"utc_offset", "+02:00"}, {"clock_correction", true}}},
            {"geotag",
             {{"tracks", {{{"file", file}, {"sha256", sha}, {"original", "walk.gpx"}}}},
              {"max_gap_s", 120}}}};
}

// The time is the instrument's local clock, not UTC: with the +02:00 of log_with, at(12, 0, 50)
// means 10:00:50Z. The braces zero the fields not set here.
vexrec::meas_fields at(int hour, int minute, int second) {
    vexrec::meas_fields f{};
    f.year = 2024;
    f.month = 5;
    f.day = 1;
    f.hour = uint8_t(hour);
    f.minute = uint8_t(minute);
    f.second = uint8_t(second);
    return f;
}

struct copy_case {
    const char *name;
    // Called inside the test, once the folder holds an intact track-1.gpx, so a case may alter,
    // replace or bypass that copy before returning the log to load.
    std::function<nlohmann::json(const fs::path &dir)> log; // the copy written into dir first
    const char *problem;                                    // "" for none
};

class FolderGeoCopies : public testing::TestWithParam<copy_case> {};

// A geotagged folder's positions come only from a copy that is where geotag puts copies and
// still has its recorded SHA-256; anything else is a problem and gives no positions.
TEST_P(FolderGeoCopies, PlaceReadingsOnlyFromAnIntactCopy) {
    temp_dir d;
    fs::create_directories(d.path / "tracks");
    vexmo::write_text_atomic(d.path / "tracks/track-1.gpx", gpx);
    std::vector<std::string> problems;
    const vexmo::folder_geo geo =
        vexmo::folder_geo::load(d.path, GetParam().log(d.path), nullptr, problems);
    // Holds for the refused copies too: the log's geotag member makes the folder geotagged,
    // whether or not its track could be used.
    EXPECT_TRUE(geo.geotagged());
    // 12:00:50 at +02:00 is 10:00:50Z, half way along the track.
    const auto p = geo.position_of(0, at(12, 0, 50));
    // The UTC time is expected in every case, since it depends on the offset and clock correction
    // and not on the track.
    const vexrec::row_extra x = geo.extra(0, at(12, 0, 50));
    EXPECT_EQ(x.time_utc, "2024-05-01T10:00:50Z");
    if (*GetParam().problem == '\0') {
        // The streamed front() is evaluated only if the expectation fails, so it is never called
        // on an empty vector.
        EXPECT_TRUE(problems.empty()) << problems.front();
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->kind, vexgeo::fix_kind::interpolated);
        EXPECT_EQ(x.lat + "," + x.lon + "," + x.position, "47.5,8.5,interpolated");
        return;
    }
    // Has to be fatal, because the next line indexes the first problem.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(GetParam().problem), std::string::npos) << problems[0];
    EXPECT_FALSE(p.has_value());
    // The joined text is empty only if all four columns are.
    EXPECT_EQ(x.lat + x.lon + x.ele + x.position, "");
}

// Found by GoogleTest through the argument's namespace, so a failure shows the case's name instead
// of the bytes of the struct.
void PrintTo(const copy_case &c, std::ostream *os) { *os << c.name; }

std::vector<copy_case> copy_cases() {
    std::vector<copy_case> cases = {
        copy_case{"intact",
                  [](const fs::path &) { return log_with("tracks/track-1.gpx", sha_of(gpx)); }, ""},
        copy_case{"changed",
                  [](const fs::path &dir) {
                      // One trailing space leaves the XML as readable as before, so only the
                      // checksum can tell the copy has changed.
                      vexmo::write_text_atomic(dir / "tracks/track-1.gpx", gpx + " ");
                      return log_with("tracks/track-1.gpx", sha_of(gpx));
                  },
                  "tracks/track-1.gpx: damaged"},
        copy_case{"missing",
                  [](const fs::path &) { return log_with("tracks/track-2.gpx", sha_of(gpx)); },
                  "tracks/track-2.gpx: missing"},
        copy_case{"outside_tracks",
                  [](const fs::path &dir) {
                      // The file exists and its hash matches, which leaves the path as the only
                      // ground for refusal: it starts with tracks/ but climbs out again.
                      vexmo::write_text_atomic(dir / "outside.gpx", gpx);
                      return log_with("tracks/../outside.gpx", sha_of(gpx));
                  },
                  "geotag member"}};
#ifndef _WIN32
    cases.push_back(copy_case{"a_link",
                              [](const fs::path &dir) {
                                  // The regular file has to go first, as create_symlink fails on
                                  // an existing name. The link target is relative to tracks/, so
                                  // it resolves to real.gpx in the folder, whose content has the
                                  // recorded hash.
                                  fs::remove(dir / "tracks/track-1.gpx");
                                  vexmo::write_text_atomic(dir / "real.gpx", gpx);
                                  fs::create_symlink("../real.gpx", dir / "tracks/track-1.gpx");
                                  return log_with("tracks/track-1.gpx", sha_of(gpx));
                              },
                              "symbolic link"});
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderGeoCopies, testing::ValuesIn(copy_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// The time options: given ones replace those stored; without an offset source there is no UTC.
TEST(FolderGeo, TimeOptionsGivenReplaceTheStoredOnes) {
    const nlohmann::json log = log_with("tracks/track-1.gpx", "");
    // Collected but not checked: the folder holds no track file, and only the times matter here.
    std::vector<std::string> problems;
    vexmo::time_choice given;
    std::string problem;
    // The true argument turns the clock correction off, as the time_member check below shows.
    ASSERT_TRUE(vexmo::make_time_choice("-01:30", std::nullopt, true, given, problem)) << problem;
    temp_dir d;
    const auto stored = vexmo::folder_geo::load(d.path, log, nullptr, problems);
    const auto chosen = vexmo::folder_geo::load(d.path, log, &given, problems);
    EXPECT_EQ(stored.extra(0, at(12, 0, 0)).time_utc, "2024-05-01T10:00:00Z");
    // Local time minus the offset: 12:00 less -01:30 is 13:30Z, where the stored +02:00 gives
    // 10:00Z.
    EXPECT_EQ(chosen.extra(0, at(12, 0, 0)).time_utc, "2024-05-01T13:30:00Z");
    EXPECT_EQ(vexmo::time_member(given),
              (nlohmann::json{{"utc_offset", "-01:30"}, {"clock_correction", false}}));
    const auto none = vexmo::folder_geo::load(d.path, nlohmann::json::object(), nullptr, problems);
    EXPECT_FALSE(none.has_utc());
    EXPECT_EQ(none.extra(0, at(12, 0, 0)).time_utc, "");
    EXPECT_FALSE(none.geotagged());
}

// Each time option typed is checked, an empty one too: absent and empty are not the same.
TEST(FolderGeo, TimeOptionsAreRefusedNamingTheOption) {
    const std::optional<std::string> none;
    struct row {
        std::optional<std::string> offset, tz;
        const char *says; // "" when accepted
    };
    // Offsets run from -12:00 to +14:00 inclusive, and the rows one minute beyond each end are
    // refused. Control bytes must come back escaped in the message, and an overlong zone name is
    // reported by its size.
    const row rows[] = {
        {none, none, ""},
        {"+14:00", none, ""},
        {"-12:00", none, ""},
        {"", none, "--utc-offset: \"\" is no UTC offset"},
        {"+14:01", none, "--utc-offset: \"+14:01\" is no UTC offset"},
        {"-12:01", none, "--utc-offset: \"-12:01\" is no UTC offset"},
        {"+02:00\x1b[2J", none, "--utc-offset: \"+02:00\\x1b[2J\""},
        {none, "", "--tz: an empty zone name"},
        {none, std::string(5000, 'Z'), "(5000 bytes)"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.says);
        vexmo::time_choice out;
        std::string problem;
        const bool ok = vexmo::make_time_choice(r.offset, r.tz, false, out, problem);
        EXPECT_EQ(ok, *r.says == 0) << problem;
        if (ok)
            continue;
        EXPECT_NE(problem.find(r.says), std::string::npos) << problem;
        // Keeps the 5000-byte zone name from being echoed whole.
        EXPECT_LT(problem.size(), 200u) << problem;
        EXPECT_FALSE(out.given);
    }
}

TEST(FolderGeo, MaxGapIsAFiniteCountOfSecondsUpToADay) {
    for (const char *text : {"0", "60", "0.5", "1e3", "86400"}) {
        // A value outside the accepted range, so an output left unwritten cannot pass for a parsed
        // one.
        double s = -1;
        EXPECT_TRUE(vexmo::parse_max_gap(text, s)) << text;
        EXPECT_EQ(s, std::stod(text)) << text;
    }
    // Several of these would get through std::stod, which takes nan, inf, a leading plus or space
    // and hexadecimal, and stops quietly after the 5 of "5s" or "5,0".
    for (const char *text : {"", "nan", "NaN", "-nan", "inf", "infinity", "-inf", "-1", "-0.5",
                             "86400.5", "1e300", "+5", "5s", " 5", "0x10", "5,0"}) {
        double s = -1;
        EXPECT_FALSE(vexmo::parse_max_gap(text, s)) << '"' << text << '"';
        EXPECT_EQ(s, -1) << text;
    }
}

} // namespace

namespace {

// Two tracks: live's with the quality of each fix, and a plain one with a point between.
const std::string live_gpx =
    "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" xmlns:vexmo=\"urn:vexmo:live:1\"><trk>"
    "<trkseg><trkpt lat=\"47\" lon=\"8\"><time>2024-05-01T10:00:00Z</time><fix>3d</fix>"
    "<sat>9</sat><extensions><vexmo:eph>1.5</vexmo:eph></extensions></trkpt>"
    "<trkpt lat=\"47\" lon=\"8\"><time>2024-05-01T10:01:00Z</time><fix>2d</fix></trkpt>"
    "</trkseg></trk></gpx>\n";
// A single waypoint with a time but no fix, satellites or error estimate, 40 s into the live
// track.
const std::string plain_gpx =
    "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\"><wpt lat=\"47\" lon=\"8\">"
    "<time>2024-05-01T10:00:40Z</time></wpt></gpx>\n";

} // namespace

// The quality is the one the point in force states; a point stating none lends no older one's,
// and a reading with no place has none.
TEST(FolderGeo, QualityIsThatOfThePointInForce) {
    temp_dir d;
    fs::create_directories(d.path / "tracks");
    vexmo::write_text_atomic(d.path / "tracks/track-1.gpx", live_gpx);
    vexmo::write_text_atomic(d.path / "tracks/track-2.gpx", plain_gpx);
    nlohmann::json log = log_with("tracks/track-1.gpx", sha_of(live_gpx));
    log["geotag"]["tracks"].push_back(
        {{"file", "tracks/track-2.gpx"}, {"sha256", sha_of(plain_gpx)}, {"original", "b.gpx"}});
    std::vector<std::string> problems;
    const vexmo::folder_geo geo = vexmo::folder_geo::load(d.path, log, nullptr, problems);
    ASSERT_TRUE(problems.empty()) << problems.front();
    ASSERT_TRUE(geo.has_quality());
    // Minutes and seconds count from 12:00:00 local, which is 10:00:00Z. The first live point
    // holds through 0:39, the plain point takes over at 0:40 and states nothing, and the 2d point
    // counts at exactly 1:00. By 1:01 the last point has passed, so there is no quality.
    struct {
        int minute, second;
        std::optional<int> mode, satellites;
        std::optional<double> eph;
        bool stated;
    } cases[] = {{0, 0, 3, 9, 1.5, true},    {0, 39, 3, 9, 1.5, true}, {0, 40, {}, {}, {}, false},
                 {0, 59, {}, {}, {}, false}, {1, 0, 2, {}, {}, true},  {1, 1, {}, {}, {}, false}};
    for (const auto &c : cases) {
        const auto q = geo.quality_of(0, at(12, c.minute, c.second));
        // Fatal on a mismatch, so that past the check below q is known to hold a value.
        ASSERT_EQ(q.has_value(), c.stated) << c.minute << ":" << c.second;
        if (!q)
            continue;
        EXPECT_EQ(q->mode, c.mode);
        EXPECT_EQ(q->satellites, c.satellites);
        EXPECT_EQ(q->eph, c.eph);
        // Neither track states a vertical error, so it has to stay absent rather than become zero.
        EXPECT_FALSE(q->epv.has_value());
    }
    // The same folder loaded with the plain track alone: has_quality depends on the tracks the log
    // names, not on the files present.
    const vexmo::folder_geo plain = vexmo::folder_geo::load(
        d.path, log_with("tracks/track-2.gpx", sha_of(plain_gpx)), nullptr, problems);
    EXPECT_FALSE(plain.has_quality());
}

// SPDX-License-Identifier: MIT
// The receivers' reports turned into fixes (NMEA 0183 and gpsd's JSON), and the live track
// that keeps them: read back, it must give the very numbers the receiver reported.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "gpsd_json.h"
#include "gpx.h"
#include "live.h"
#include "live_track.h"
#include "nmea.h"

namespace vexmo {
namespace {

// The sentence with its checksum, as a receiver sends it.
std::string sentence(const std::string &body) {
    // The checksum is the XOR of the bytes between '$' and '*', neither included. The cast to
    // uint8_t matters where char is signed: a negative char would set the high bits of sum, and
    // %02X would then print more than two digits.
    unsigned sum = 0;
    for (char c : body)
        sum ^= uint8_t(c);
    // Eight bytes are enough: '*', two digits, CR, LF and the closing zero take six.
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

// Gives the fixes in the order the reader returned them. It does not call flush(), so a fix the
// reader still holds is missing from the result and the caller has to ask for it. Each sentence
// gets its own empty problem, so one complaint is not counted again for the next sentence.
std::vector<fix> feed(nmea_reader &r, const std::vector<std::string> &bodies,
                      std::vector<std::string> *problems = nullptr) {
    std::vector<fix> out;
    for (const auto &b : bodies) {
        std::string problem;
        if (auto f = r.take(sentence(b), problem))
            out.push_back(*f);
        if (problems && !problem.empty())
            problems->push_back(problem);
    }
    return out;
}

// 1799020800 is midnight UTC on 2027-01-04, 20822 days of 86400 s after 1970; the rest adds
// 10:04:30. It is the same moment as RMC's 100430.00 and 040127, day before month.
const double t_2027_01_04_100430 = 1799020800.0 + 10 * 3600 + 4 * 60 + 30;

// Both orders must end in the same fix, so every value is checked once per order on a reader of
// its own.
TEST(Nmea, AnEpochInEitherOrderGivesOneFixWithItsQuality) {
    const std::vector<std::string> rmc_first = {
        "GPRMC,100430.00,A,4724.0013,N,00830.0018,E,1.2,45.0,040127,,,A",
        "GPGGA,100430.00,4724.0013,N,00830.0018,E,1,07,0.9,410.5,M,47.0,M,,",
        "GPGSA,A,3,01,02,03,04,05,06,,,,,,,1.6,0.9,1.3",
        "GPGST,100430.00,1.0,1.2,0.9,10.0,3.0,4.0,2.5"};
    // GSA and GST come before the epoch's fix is complete here.
    const std::vector<std::string> gga_first = {rmc_first[2], rmc_first[3], rmc_first[1],
                                                rmc_first[0]};
    for (const auto *order : {&rmc_first, &gga_first}) {
        nmea_reader r;
        auto fixes = feed(r, *order);
        // A GST after the fix gives it again, completed; a track keeps the later one.
        ASSERT_EQ(fixes.size(), order == &rmc_first ? 2u : 1u);
        // The last fix is the complete one in both orders; with RMC first, the one before it was
        // given without GST's errors.
        const fix &f = fixes.back();
        EXPECT_DOUBLE_EQ(f.t, t_2027_01_04_100430);
        // NMEA packs degrees and minutes together: 4724.0013 is 47 degrees and 24.0013 minutes,
        // about 47.400022 degrees.
        EXPECT_DOUBLE_EQ(f.lat, 47 + 24.0013 / 60);
        EXPECT_DOUBLE_EQ(f.lon, 8 + 30.0018 / 60);
        EXPECT_EQ(f.alt, 410.5);
        EXPECT_EQ(f.satellites, 7);
        EXPECT_EQ(f.mode, 3);
        // The two errors combine as the root of the sum of squares: sqrt(9 + 16) = 5.
        EXPECT_EQ(f.eph, 5.0); // GST's latitude and longitude errors, 3 and 4 m
        EXPECT_EQ(f.epv, 2.5);
        EXPECT_FALSE(r.flush()) << "a fix is completed, never given twice as it was";
    }
}

TEST(Nmea, HemispheresNoFixAndBadSentences) {
    // Here lost means that the receiver itself reported no fix, which is not a problem with the
    // sentence. The last two cases carry a right checksum and fail on their content: 60 minutes of
    // latitude, and 31 February.
    struct {
        const char *name;
        std::vector<std::string> bodies;
        size_t fixes;
        bool lost;
        size_t problems;
    } cases[] = {
        {"south and west",
         {"GPRMC,000000,A,3351.5000,S,15112.6000,W,0,0,311226,,,A",
          "GPGGA,000000,3351.5000,S,15112.6000,W,1,05,1.0,12.0,M,,M,,"},
         1,
         false,
         0},
        {"no fix reported",
         {"GPRMC,100431.00,V,,,,,,,040127,,,N", "GPGGA,100431.00,,,,,0,00,,,M,,M,,"},
         0,
         true,
         0},
        {"minutes past 59",
         {"GPRMC,100432.00,A,4760.0000,N,00830.0000,E,0,0,040127,,,A"},
         0,
         false,
         1},
        {"no valid date",
         {"GPRMC,100432.00,A,4724.0000,N,00830.0000,E,0,0,310227,,,A"},
         0,
         false,
         1},
    };
    for (const auto &c : cases) {
        nmea_reader r;
        std::vector<std::string> problems;
        auto fixes = feed(r, c.bodies, &problems);
        // A fix may still be held back for sentences that could complete it, so it is counted
        // whether take() or flush() hands it over.
        if (auto rest = r.flush())
            fixes.push_back(*rest);
        EXPECT_EQ(fixes.size(), c.fixes) << c.name;
        EXPECT_EQ(r.lost(), c.lost) << c.name;
        EXPECT_EQ(problems.size(), c.problems) << c.name;
        // EXPECT_EQ does not end the test, so the list may still be empty here and must not be
        // indexed blindly.
        if (std::string(c.name) == "south and west" && !fixes.empty()) {
            EXPECT_DOUBLE_EQ(fixes[0].lat, -(33 + 51.5 / 60));
            EXPECT_DOUBLE_EQ(fixes[0].lon, -(151 + 12.6 / 60));
        }
    }
}

TEST(Nmea, ASentenceWithoutItsChecksumIsRefused) {
    nmea_reader r;
    std::string problem;
    const std::string good = sentence("GPRMC,100430.00,A,4724.0013,N,00830.0018,E,0,0,040127,,,A");
    // The first form is cut before '*' and has no checksum at all; the second keeps a checksum
    // that no longer matches.
    for (std::string bad : {good.substr(0, good.find('*')), good}) {
        // Index 10 is the 4 of 100430, counted from '$'. The time becomes 100530, still a valid
        // one, so only the checksum can give the change away.
        if (bad == good)
            bad[10] = '5'; // one digit of the time changed under the same checksum
        EXPECT_FALSE(r.take(bad, problem));
        EXPECT_NE(problem, "") << bad;
    }
}

TEST(GpsdJson, TpvWithTheLatestSkyCountIsAFix) {
    gpsd_reader r;
    std::string problem;
    // A SKY report is no fix by itself, but its count has to be remembered: the TPV below names no
    // satellites and its fix still has 9.
    EXPECT_FALSE(r.take(R"({"class":"SKY","uSat":9})", problem));
    auto f = r.take(R"({"class":"TPV","mode":3,"time":"2027-01-04T10:04:30.000Z",)"
                    R"("lat":47.400021667,"lon":8.50003,"altHAE":457.5,"altMSL":410.5,)"
                    R"("eph":17.1,"epv":29.9})",
                    problem);
    ASSERT_TRUE(f) << problem;
    EXPECT_DOUBLE_EQ(f->t, t_2027_01_04_100430);
    EXPECT_EQ(f->lat, 47.400021667);
    // The report holds two heights; the one above mean sea level is kept, not the 457.5 above the
    // ellipsoid.
    EXPECT_EQ(f->alt, 410.5);
    EXPECT_EQ(f->eph, 17.1);
    EXPECT_EQ(f->epv, 29.9);
    EXPECT_EQ(f->satellites, 9);
    EXPECT_EQ(f->mode, 3);

    // Mode 1 is gpsd's word for no fix: the report is well formed, so it sets lost() and leaves
    // problem empty.
    EXPECT_FALSE(r.take(R"({"class":"TPV","mode":1,"time":"2027-01-04T10:04:31.000Z"})", problem));
    EXPECT_TRUE(r.lost());
    EXPECT_EQ(problem, "");
    // Not JSON, a position without a time, and a position whose time is unreadable and whose
    // latitude is past 90.
    for (const char *bad : {"not json", R"({"class":"TPV","mode":2,"lat":1,"lon":2})",
                            R"({"class":"TPV","mode":2,"time":"x","lat":91,"lon":2})"}) {
        EXPECT_FALSE(r.take(bad, problem));
        EXPECT_NE(problem, "") << bad;
    }
}

TEST(LiveTrack, ReadBackGivesTheFixesExactly) {
    std::vector<fix> fixes;
    for (int i = 0; i < 5; ++i) {
        fix f;
        // The fourth fix lies a quarter of a second off the whole one, so times cut to seconds
        // would be noticed. 0.25 is exact in binary, which allows the comparison with EXPECT_EQ.
        f.t = t_2027_01_04_100430 + i + (i == 3 ? 0.25 : 0);
        f.lat = 47.4 + i * 0.000021666666666;
        // Thirds and sevenths have no finite decimal form, so these values come back equal only if
        // the track writes enough digits to restore the same double.
        f.lon = -8.5 - i / 3.0;
        if (i % 2)
            f.alt = 410.1 + i;
        f.mode = i % 2 ? 3 : 2;
        f.eph = 1.5 + i / 7.0;
        // The first fix has an epv of 0 and the third has none: a zero that is known must stay
        // distinct from a value that is absent.
        if (i != 2)
            f.epv = 2.25 * i;
        if (i != 4)
            f.satellites = 4 + i;
        fixes.push_back(f);
    }
    vexgeo::track_points points;
    std::vector<vexgeo::point_quality> quality;
    std::string problem;
    // The source's name holds <, > and &, which would break the XML if they were written
    // unescaped.
    ASSERT_TRUE(vexgeo::read_gpx(live_gpx(fixes, "gpsd <127.0.0.1>&"), points, problem, &quality))
        << problem;
    // Both lists are indexed by the fixes' count below, so a wrong size has to end the test here.
    ASSERT_EQ(points.size(), fixes.size());
    ASSERT_EQ(quality.size(), fixes.size());
    for (size_t i = 0; i < fixes.size(); ++i) {
        EXPECT_EQ(points[i].t, fixes[i].t);
        EXPECT_EQ(points[i].lat, fixes[i].lat);
        EXPECT_EQ(points[i].lon, fixes[i].lon);
        EXPECT_EQ(points[i].ele, fixes[i].alt);
        EXPECT_EQ(quality[i].t, fixes[i].t);
        EXPECT_EQ(quality[i].eph, fixes[i].eph);
        EXPECT_EQ(quality[i].epv, fixes[i].epv);
        EXPECT_EQ(quality[i].mode, fixes[i].mode);
        EXPECT_EQ(quality[i].satellites, fixes[i].satellites);
    }
}

TEST(LiveLine, OneJsonObjectWithNullsForWhatIsNotKnown) {
    live_reading r;
    r.index = 12;
    // Above 2147483647, so a signed 32-bit value on the way would come out negative.
    r.value = 4000000000u;
    r.file = "meas/meas0012.dat";
    r.sha256 = std::string(64, 'a');
    r.local = "2027-01-04T11:04:30";
    // JSON has no NaN, so it has to be written as null. The quote in the unit must be escaped, or
    // parse() throws.
    r.susc = NAN;
    r.susc_unit = "SI\"";
    auto unplaced = nlohmann::json::parse(live_line(r));
    EXPECT_EQ(unplaced["value"], 4000000000u);
    EXPECT_EQ(unplaced["susc_unit"], "SI\"");
    for (const char *key : {"time_utc", "susc", "lat", "lon", "position", "eph", "fix_mode"})
        EXPECT_TRUE(unplaced[key].is_null()) << key;

    // The same reading again, now with a time, a place and a quality, so the keys that were null
    // must take values.
    r.utc = int64_t(t_2027_01_04_100430);
    r.where = vexgeo::position{vexgeo::fix_kind::interpolated, 47.123456789012345, 8.5, 410.0};
    fix q;
    q.mode = 3;
    q.satellites = 8;
    q.eph = 2.25;
    r.quality = q;
    auto placed = nlohmann::json::parse(live_line(r));
    EXPECT_EQ(placed["time_utc"], "2027-01-04T10:04:30Z");
    EXPECT_EQ(placed["lat"].get<double>(), 47.123456789012345);
    EXPECT_EQ(placed["position"], "interpolated");
    EXPECT_EQ(placed["eph"], 2.25);
    // q has no epv: each quality value is null on its own account, even when others are known.
    EXPECT_TRUE(placed["epv"].is_null());
    EXPECT_EQ(placed["satellites"], 8);
}

} // namespace
} // namespace vexmo

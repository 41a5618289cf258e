// SPDX-License-Identifier: MIT
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "time_zone.h"
#include "utc_time.h"

namespace {

using vexgeo::civil_time;
using vexgeo::time_rule;
using vexgeo::utc_converter;

// Offsets in these tests are seconds, positive east of Greenwich, so UTC is the local time minus
// the offset: 12:00 at 2 * hours is 10:00Z.
constexpr int32_t hours = 3600;

// An empty result becomes the word "nothing", so the tables below can hold a refused conversion in
// the same column as an ISO time.
std::string utc_of(const utc_converter &c, const civil_time &t) {
    const std::optional<int64_t> s = c.to_utc(t);
    return s ? vexgeo::iso_utc(*s) : "nothing";
}

// For rules that make must accept. The check is an EXPECT because gtest's ASSERT macros return
// without a value and cannot stand in a function that returns one. An accepted rule can still give
// a converter whose valid() is false, as with a recorded zone that is unknown and has no recorded
// offset, so tests that care check valid() themselves.
utc_converter made(const time_rule &rule) {
    utc_converter c;
    std::string problem;
    EXPECT_TRUE(utc_converter::make(rule, c, problem)) << problem;
    return c;
}

// zone_given marks the zone as the user's --tz choice. Without it the same name counts as recorded
// at download, and then an unknown zone falls back to the recorded offset, where a given one makes
// utc_converter::make fail.
time_rule tz_rule(const std::string &zone) {
    time_rule r;
    r.zone = zone;
    r.zone_given = true;
    return r;
}

// The accepted range is lopsided, from -12:00 to +14:00, so both ends and the first minute beyond
// each are tried. The seconds follow from the text: "+05:45" is 5 * 3600 + 45 * 60 = 20700.
// Writing back is not always the exact reverse, as "-00:00" parses to 0, which has no sign to
// keep, and comes back as "+00:00".
TEST(utc_offset, parsed_refused_and_written_back) {
    const struct {
        const char *text;
        int32_t seconds;
        const char *written; // utc_offset_text of the result
    } accepted[] = {
        {"+00:00", 0, "+00:00"},           {"-00:00", 0, "+00:00"},
        {"+02:00", 2 * hours, "+02:00"},   {"-03:30", -3 * hours - 30 * 60, "-03:30"},
        {"+05:45", 20700, "+05:45"},       {"+14:00", 14 * hours, "+14:00"},
        {"-12:00", -12 * hours, "-12:00"}, {"+13:59", 50340, "+13:59"},
    };
    for (const auto &c : accepted) {
        // Starts at a value that no case expects, so a parser that reported success without
        // storing its result would be caught, even where the result is 0.
        int32_t s = 12345;
        std::string problem;
        ASSERT_TRUE(vexgeo::parse_utc_offset(c.text, s, problem)) << c.text << ": " << problem;
        EXPECT_EQ(s, c.seconds) << c.text;
        EXPECT_EQ(vexgeo::utc_offset_text(s), c.written) << c.text;
    }
    // The form is strict: sign, two digits, colon, two digits, and nothing before or after.
    // "+14:59" has an hour and a minute that are each allowed but is past the limit as a whole.
    // The last literal is written in two pieces because a hex escape takes in all hex digits that
    // follow it, so the 02 would otherwise become part of \x92.
    for (const char *text : {"",
                             "+",
                             "02:00",
                             "+2:00",
                             "+02:0",
                             "+0200",
                             "+02:00 ",
                             " +02:00",
                             "+15:00",
                             "-15:00",
                             "+14:01",
                             "-12:01",
                             "-14:00",
                             "+14:59",
                             "+02:60",
                             "+2a:00",
                             "+02-00",
                             "UTC+02:00",
                             "Z",
                             "\xe2\x88\x92"
                             "02:00"}) {
        int32_t s = 12345;
        std::string problem;
        EXPECT_FALSE(vexgeo::parse_utc_offset(text, s, problem)) << '"' << text << '"';
        // A refused text must leave the caller's value as it was.
        EXPECT_EQ(s, 12345) << text;
        EXPECT_NE(problem.find("HH:MM"), std::string::npos) << problem;
    }
    // The text is quoted, with bytes a terminal would act on shown as escapes.
    int32_t s = 0;
    std::string problem;
    EXPECT_FALSE(vexgeo::parse_utc_offset("+02:00\x1b[2J", s, problem));
    // rfind with position 0 can match only at the very start, so this tests for a prefix. The
    // doubled backslash means the problem holds the four visible characters \x1b and not the
    // escape byte.
    EXPECT_EQ(problem.rfind("\"+02:00\\x1b[2J\" ", 0), 0u) << problem;
    // A flood is cut: the problem names its size instead.
    EXPECT_FALSE(vexgeo::parse_utc_offset(std::string(100000, '9'), s, problem));
    EXPECT_LT(problem.size(), 200u) << problem;
    EXPECT_NE(problem.find("(100000 bytes)"), std::string::npos) << problem;
    // Offsets of old local mean times are no whole minute.
    EXPECT_EQ(vexgeo::utc_offset_text(1172), "+00:19:32");
    // The smallest int32_t has no positive counterpart in its type, so negating it there to print
    // the digits would overflow. Only the sign is checked.
    EXPECT_EQ(vexgeo::utc_offset_text(std::numeric_limits<int32_t>::min()).substr(0, 1), "-");
}

TEST(civil_seconds, known_instants_both_ways) {
    // The cases sit where calendar arithmetic tends to slip: the second before the epoch, which is
    // negative; 29 February 2000, a leap day because 400 divides the year; 1 March 2100, the day
    // after 28 February because that year has none; 2147483648, one more than a signed 32-bit
    // count can hold; and the first and last seconds of the years 1 to 9999.
    const struct {
        civil_time t;
        int64_t seconds;
        const char *iso;
    } cases[] = {
        {{1970, 1, 1, 0, 0, 0}, 0, "1970-01-01T00:00:00Z"},
        {{1969, 12, 31, 23, 59, 59}, -1, "1969-12-31T23:59:59Z"},
        {{2017, 10, 27, 10, 5, 9}, 1509098709, "2017-10-27T10:05:09Z"},
        {{2000, 2, 29, 12, 0, 0}, 951825600, "2000-02-29T12:00:00Z"},
        {{2038, 1, 19, 3, 14, 8}, 2147483648, "2038-01-19T03:14:08Z"},
        {{2100, 3, 1, 0, 0, 0}, 4107542400, "2100-03-01T00:00:00Z"},
        {{1, 1, 1, 0, 0, 0}, -62135596800, "0001-01-01T00:00:00Z"},
        {{9999, 12, 31, 23, 59, 59}, 253402300799, "9999-12-31T23:59:59Z"},
    };
    for (const auto &c : cases) {
        int64_t s = 0;
        ASSERT_TRUE(vexgeo::civil_to_seconds(c.t, s)) << c.iso;
        EXPECT_EQ(s, c.seconds) << c.iso;
        EXPECT_EQ(vexgeo::iso_utc(c.seconds), c.iso);
        const civil_time back = vexgeo::seconds_to_civil(c.seconds);
        // Ties the six fields into tuples, so one comparison checks the whole way back from
        // seconds to civil time.
        EXPECT_EQ(std::tie(back.year, back.month, back.day, back.hour, back.minute, back.second),
                  std::tie(c.t.year, c.t.month, c.t.day, c.t.hour, c.t.minute, c.t.second))
            << c.iso;
    }
    // Seconds beyond the four-digit years are held at their ends.
    EXPECT_EQ(vexgeo::iso_utc(std::numeric_limits<int64_t>::max()), "9999-12-31T23:59:59Z");
    EXPECT_EQ(vexgeo::iso_utc(std::numeric_limits<int64_t>::min()), "0001-01-01T00:00:00Z");
}

TEST(civil_seconds, invalid_dates_and_times_refused) {
    // Each entry breaks a single field or the day's limit in its month: 1900 is no leap year
    // although 4 divides it, and hour 24 and second 60 are refused, so neither a midnight written
    // as 24:00 nor a leap second is accepted. The years 0 and 10000 lie just outside the range
    // that is converted.
    const civil_time invalid[] = {
        {2017, 13, 1, 0, 0, 0},
        {2017, 0, 1, 0, 0, 0},
        {2017, 4, 31, 0, 0, 0},
        {2017, 2, 29, 0, 0, 0},
        {1900, 2, 29, 0, 0, 0},
        {2017, 1, 0, 0, 0, 0},
        {2017, 1, 32, 0, 0, 0},
        {2017, 1, 1, 25, 0, 0},
        {2017, 1, 1, 24, 0, 0},
        {2017, 1, 1, 0, 60, 0},
        {2017, 1, 1, 0, 0, 60},
        {2017, 1, 1, -1, 0, 0},
        {2017, 1, 1, 0, -1, 0},
        {2017, 1, 1, 0, 0, -1},
        {0, 1, 1, 0, 0, 0},
        {10000, 1, 1, 0, 0, 0},
        {std::numeric_limits<int>::min(), 1, 1, 0, 0, 0},
    };
    for (const civil_time &t : invalid) {
        // The result must keep this value, as civil_to_seconds writes nothing when it refuses.
        int64_t s = 77;
        EXPECT_FALSE(vexgeo::civil_to_seconds(t, s))
            << t.year << '-' << t.month << '-' << t.day << ' ' << t.hour << ':' << t.minute << ':'
            << t.second;
        EXPECT_EQ(s, 77);
    }
}

// UTC is the instrument's time minus its clock offset, if correction is on, minus the zone's
// offset. A positive clock offset means that the instrument runs ahead: 12:06:39 less 90 s is
// 12:05:09, and less two hours 10:05:09Z. With correction off the 90 s stay in, giving 10:06:39Z.
// A negative one adds time: 23:59:50 with -20 becomes 00:00:10 of the next year.
TEST(utc_converter, fixed_offset_with_and_without_clock_correction) {
    const struct {
        const char *what;
        int32_t offset_s;
        bool correction;
        int64_t clock_offset_s;
        civil_time instrument;
        const char *utc;
    } cases[] = {
        {"east", 2 * hours, true, 0, {2017, 10, 27, 12, 5, 9}, "2017-10-27T10:05:09Z"},
        {"west, half hour",
         -3 * hours - 1800,
         true,
         0,
         {2017, 10, 27, 6, 35, 9},
         "2017-10-27T10:05:09Z"},
        {"instrument 90 s ahead",
         2 * hours,
         true,
         90,
         {2017, 10, 27, 12, 6, 39},
         "2017-10-27T10:05:09Z"},
        {"correction off", 2 * hours, false, 90, {2017, 10, 27, 12, 6, 39}, "2017-10-27T10:06:39Z"},
        {"clock offset back over midnight and a month end",
         1 * hours,
         true,
         3600,
         {2017, 11, 1, 0, 0, 30},
         "2017-10-31T22:00:30Z"},
        {"clock offset forward over a year end",
         0,
         true,
         -20,
         {2017, 12, 31, 23, 59, 50},
         "2018-01-01T00:00:10Z"},
        {"zone offset over a leap day",
         -5 * hours,
         true,
         0,
         {2016, 2, 28, 22, 0, 0},
         "2016-02-29T03:00:00Z"},
        {"no valid date", 0, true, 0, {2017, 4, 31, 12, 0, 0}, "nothing"},
        {"damaged clock offset",
         0,
         true,
         std::numeric_limits<int64_t>::max(),
         {2017, 1, 1, 0, 0, 0},
         "nothing"},
        {"damaged clock offset, not applied",
         0,
         false,
         std::numeric_limits<int64_t>::min(),
         {2017, 1, 1, 0, 0, 0},
         "2017-01-01T00:00:00Z"},
    };
    // The two damaged clock offsets differ in whether they are applied. With correction on, the
    // result falls far outside the years 1 to 9999 and must be nothing, since iso_utc would hold
    // such a count at its end and print a believable date. With correction off, the value must
    // play no part at all.
    for (const auto &c : cases) {
        time_rule r;
        r.utc_offset_s = c.offset_s;
        r.clock_correction = c.correction;
        r.clock_offset_s = c.clock_offset_s;
        const utc_converter conv = made(r);
        // Holds for the rows that give "nothing" too: valid() tells whether there is an offset or
        // zone to convert with, not whether a particular reading can be converted.
        EXPECT_TRUE(conv.valid()) << c.what;
        EXPECT_EQ(utc_of(conv, c.instrument), c.utc) << c.what;
    }
}

TEST(utc_converter, utc_offset_wins_over_zones) {
    // The three sources would give three different answers for noon on 1 July: 07:00Z by the
    // explicit offset, 10:00Z by Berlin's summer time and 11:00Z by the recorded offset. The
    // result therefore shows which one was used.
    time_rule r = tz_rule("Europe/Berlin");
    r.utc_offset_s = 5 * hours;
    r.recorded_offset_s = 1 * hours;
    const utc_converter c = made(r);
    EXPECT_EQ(utc_of(c, {2017, 7, 1, 12, 0, 0}), "2017-07-01T07:00:00Z");
    EXPECT_EQ(c.describe(), "UTC+05:00 (--utc-offset)");
    EXPECT_EQ(c.note(), "");
}

// The nonexistent and the twice-occurring local times of both changes, and either side.
TEST(utc_converter, zones_at_each_readings_own_date) {
    // A skipped local time takes the offset before the change: 02:30 on 26 March less one hour is
    // 01:30Z, which is later than the 01:00Z of 03:00 on the same day, so UTC need not rise with
    // local time there. A time that occurs twice takes the earlier instant: 02:30 on 29 October
    // less two hours is 00:30Z. As 03:00 that day is already 02:00Z, no reading converts to the
    // hour from 01:00Z. Sydney has its summer offset of eleven hours in January.
    const struct {
        const char *zone;
        civil_time local;
        const char *utc;
    } cases[] = {
        {"Europe/Berlin", {2017, 1, 15, 12, 0, 0}, "2017-01-15T11:00:00Z"},
        {"Europe/Berlin", {2017, 7, 1, 12, 0, 0}, "2017-07-01T10:00:00Z"},
        {"Europe/Berlin", {2017, 3, 26, 1, 59, 59}, "2017-03-26T00:59:59Z"},
        {"Europe/Berlin", {2017, 3, 26, 2, 0, 0}, "2017-03-26T01:00:00Z"},
        {"Europe/Berlin", {2017, 3, 26, 2, 30, 0}, "2017-03-26T01:30:00Z"},
        {"Europe/Berlin", {2017, 3, 26, 3, 0, 0}, "2017-03-26T01:00:00Z"},
        {"Europe/Berlin", {2017, 10, 29, 1, 59, 59}, "2017-10-28T23:59:59Z"},
        {"Europe/Berlin", {2017, 10, 29, 2, 0, 0}, "2017-10-29T00:00:00Z"},
        {"Europe/Berlin", {2017, 10, 29, 2, 30, 0}, "2017-10-29T00:30:00Z"},
        {"Europe/Berlin", {2017, 10, 29, 3, 0, 0}, "2017-10-29T02:00:00Z"},
        // After a zone's last listed change its file's rule goes on.
        {"Europe/Berlin", {2040, 7, 1, 12, 0, 0}, "2040-07-01T10:00:00Z"},
        {"Europe/Berlin", {2040, 3, 25, 2, 30, 0}, "2040-03-25T01:30:00Z"},
        {"Europe/Berlin", {2040, 10, 28, 2, 30, 0}, "2040-10-28T00:30:00Z"},
        {"Europe/Berlin", {2040, 12, 1, 12, 0, 0}, "2040-12-01T11:00:00Z"},
        {"Australia/Sydney", {2045, 1, 15, 12, 0, 0}, "2045-01-15T01:00:00Z"},
        {"Australia/Sydney", {2045, 7, 15, 12, 0, 0}, "2045-07-15T02:00:00Z"},
        {"America/New_York", {2017, 3, 12, 1, 59, 59}, "2017-03-12T06:59:59Z"},
        {"America/New_York", {2017, 3, 12, 2, 30, 0}, "2017-03-12T07:30:00Z"},
        {"America/New_York", {2017, 3, 12, 3, 0, 0}, "2017-03-12T07:00:00Z"},
        {"America/New_York", {2017, 11, 5, 1, 30, 0}, "2017-11-05T05:30:00Z"},
        {"America/New_York", {2017, 11, 5, 2, 0, 0}, "2017-11-05T07:00:00Z"},
        {"America/New_York", {2050, 7, 1, 12, 0, 0}, "2050-07-01T16:00:00Z"},
    };
    for (const auto &c : cases) {
        utc_converter conv;
        std::string problem;
        // Calls make directly instead of through the helper, which this name hides here, because
        // the helper expects success and a refusal is the right outcome without a database.
        const bool made = utc_converter::make(tz_rule(c.zone), conv, problem);
        if (!vexgeo::zone_database_available()) {
            // Without a database --tz is refused, and says what to use instead.
            EXPECT_FALSE(made) << c.zone;
            EXPECT_NE(problem.find("--utc-offset"), std::string::npos) << problem;
            EXPECT_NE(problem.find(c.zone), std::string::npos) << problem;
            continue;
        }
        ASSERT_TRUE(made) << problem;
        EXPECT_EQ(conv.describe(), std::string(c.zone) + " (--tz)");
        EXPECT_EQ(utc_of(conv, c.local), c.utc)
            << c.zone << ' ' << c.local.month << '-' << c.local.day << ' ' << c.local.hour << ':'
            << c.local.minute;
    }
}

TEST(utc_converter, zone_read_at_the_corrected_time) {
    // The instrument runs two hours fast: its summer times are the computer's winter ones, and
    // a time past the autumn change was read twice by the computer.
    time_rule r = tz_rule("Europe/Berlin");
    // The order matters: the clock offset comes off first, and the zone's offset is then looked up
    // at the corrected time.
    r.clock_offset_s = 2 * hours;
    utc_converter c;
    std::string problem;
    if (!vexgeo::zone_database_available()) {
        EXPECT_FALSE(utc_converter::make(r, c, problem));
        EXPECT_NE(problem.find("--utc-offset"), std::string::npos) << problem;
        return;
    }
    ASSERT_TRUE(utc_converter::make(r, c, problem)) << problem;
    // 03:30 less two hours is 01:30, still winter time, so one more hour comes off: 00:30Z.
    // Looking the zone up at the uncorrected 03:30 would find summer time and give 23:30Z of the
    // day before.
    EXPECT_EQ(utc_of(c, {2017, 3, 26, 3, 30, 0}), "2017-03-26T00:30:00Z");
    // 04:30 corrects to 02:30, which occurs twice that night, and the earlier instant is taken
    // with the summer offset: 00:30Z.
    EXPECT_EQ(utc_of(c, {2017, 10, 29, 4, 30, 0}), "2017-10-29T00:30:00Z");
    r.clock_correction = false;
    ASSERT_TRUE(utc_converter::make(r, c, problem)) << problem;
    // Uncorrected, 03:30 is already summer time, giving 01:30Z, and 04:30 in October is plainly
    // winter time, giving 03:30Z.
    EXPECT_EQ(utc_of(c, {2017, 3, 26, 3, 30, 0}), "2017-03-26T01:30:00Z");
    EXPECT_EQ(utc_of(c, {2017, 10, 29, 4, 30, 0}), "2017-10-29T03:30:00Z");
}

TEST(utc_converter, recorded_zone_used_or_replaced_by_the_recorded_offset) {
    time_rule r;
    // zone_given stays false, so this is a zone recorded at download and not one asked for with
    // --tz.
    r.zone = "Europe/Berlin";
    r.recorded_offset_s = 1 * hours;
    const utc_converter known = made(r);
    if (vexgeo::zone_database_available()) {
        EXPECT_EQ(known.describe(), "Europe/Berlin (recorded at download)");
        EXPECT_EQ(known.note(), "");
        EXPECT_EQ(utc_of(known, {2017, 7, 1, 12, 0, 0}), "2017-07-01T10:00:00Z");
    } else {
        // No database: the recorded offset all year round, and the note says why.
        EXPECT_EQ(known.describe(), "UTC+01:00 (recorded at download)");
        EXPECT_NE(known.note().find("Europe/Berlin"), std::string::npos) << known.note();
        EXPECT_EQ(utc_of(known, {2017, 7, 1, 12, 0, 0}), "2017-07-01T11:00:00Z");
    }

    // A zone this computer does not know (recorded on Windows, or garbage).
    r.zone = "W. Europe Standard Time\n";
    r.recorded_offset_s = 2 * hours;
    // The fallback is accepted, not refused, and the note has to tell the user two things: the
    // recorded name, quoted with its newline shown as \x0a, and the offset used in its place. That
    // offset applies all year, so noon in January becomes 10:00Z.
    const utc_converter unknown = made(r);
    EXPECT_TRUE(unknown.valid());
    EXPECT_EQ(unknown.describe(), "UTC+02:00 (recorded at download)");
    EXPECT_NE(unknown.note().find("\"W. Europe Standard Time\\x0a\""), std::string::npos)
        << unknown.note();
    EXPECT_NE(unknown.note().find("+02:00"), std::string::npos) << unknown.note();
    EXPECT_EQ(utc_of(unknown, {2017, 1, 15, 12, 0, 0}), "2017-01-15T10:00:00Z");

    // With the fallback gone too, make still succeeds, as a rule without a usable source is no
    // error in itself. The converter is merely not valid, and its to_utc gives nothing.
    r.recorded_offset_s.reset();
    const utc_converter neither = made(r);
    EXPECT_FALSE(neither.valid());
    EXPECT_NE(neither.note(), "");
    EXPECT_EQ(utc_of(neither, {2017, 1, 15, 12, 0, 0}), "nothing");
}

TEST(utc_converter, unknown_tz_refused_and_no_source_invalid) {
    // A zone given with --tz gets no fallback, and a path that climbs out of the database's folder
    // is refused like an unknown name. The problem opens with the option and the text as given,
    // and the converter stays unusable.
    for (const char *zone : {"Mars/Olympus_Mons", "", "../../etc/passwd"}) {
        utc_converter c;
        std::string problem;
        EXPECT_FALSE(utc_converter::make(tz_rule(zone), c, problem)) << zone;
        EXPECT_EQ(problem.rfind("--tz \"" + std::string(zone) + "\": ", 0), 0u) << problem;
        EXPECT_FALSE(c.valid());
    }
    // An old folder with neither zone nor offset, and no option: nothing to convert with.
    time_rule r;
    r.clock_offset_s = 5;
    const utc_converter none = made(r);
    EXPECT_FALSE(none.valid());
    EXPECT_EQ(none.note(), "");
    EXPECT_NE(none.describe().find("--utc-offset"), std::string::npos) << none.describe();
    EXPECT_EQ(utc_of(none, {2017, 1, 15, 12, 0, 0}), "nothing");
    EXPECT_FALSE(utc_converter().valid());
}

// TZ for the rest of one test, as the C library reads it.
class tz_variable {
public:
    // The old value is copied into a string because the pointer from getenv need not survive a
    // change to the environment. The variable belongs to the whole process, so nothing else may
    // depend on TZ while an object of this class lives.
    explicit tz_variable(const char *value) {
        if (const char *old = std::getenv("TZ"))
            old_ = old;
        set(value);
    }
    // Runs on every way out of the scope, including the early return of a failed ASSERT, so a
    // changed TZ does not leak into later tests.
    ~tz_variable() { set(old_ ? old_->c_str() : nullptr); }

private:
    static void set(const char *value) {
#ifdef _WIN32
        // _putenv_s removes a variable when it is given an empty value, which is how TZ is unset
        // on Windows.
        _putenv_s("TZ", value ? value : "");
        _tzset();
#else
        value ? setenv("TZ", value, 1) : unsetenv("TZ");
        // The C library keeps the zone it last read, and localtime_r need not look at TZ again, so
        // each change is followed by tzset.
        tzset();
#endif
    }
    // Empty when TZ was not set at all, which the destructor restores by unsetting it. A plain
    // string could not tell that from a TZ set to nothing.
    std::optional<std::string> old_;
};

// Takes the name out of either a TZ value or the target of a link. TZ may carry a leading colon,
// the database's full path or a trailing newline, which are removed, and other text passes
// through: "CET-1CEST" comes back unchanged, so a result here is not yet known to be a zone. A
// link must have a folder named exactly zoneinfo, which myzoneinfo is not.
TEST(computer_zone, name_read_from_tz_or_the_link) {
    struct name_case {
        const char *text;
        bool link;
        const char *name;
    } cases[] = {
        {"Europe/Berlin", false, "Europe/Berlin"},
        {":America/New_York", false, "America/New_York"},
        {"/usr/share/zoneinfo/Asia/Kolkata", false, "Asia/Kolkata"},
        {"/etc/localtime", false, ""},
        {"Etc/UTC\n", false, "Etc/UTC"},
        {"/usr/share/zoneinfo/Etc/UTC", true, "Etc/UTC"},
        {"../usr/share/zoneinfo/Europe/Berlin", true, "Europe/Berlin"},
        {"/usr/share/myzoneinfo/Europe/Berlin", true, ""},
        {"/etc/zones/Berlin", true, ""},
        {"CET-1CEST", false, "CET-1CEST"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vexgeo::zone_name_in(c.text, c.link), c.name) << c.text;
}

// In a TZ rule the sign is the reverse of the one used here, as POSIX counts hours west of
// Greenwich as positive: "XYZ-05:45" lies east and gives +20700 s.
TEST(computer_zone, named_by_tz_with_the_offset_in_force) {
    struct zone_case {
        const char *tz; // nullptr: unset
        const char *name;
        int32_t offset_lo, offset_hi; // winter and summer
    };
    // A rule rather than a zone gives no name: the zone of the system is not the one in use.
    const zone_case fixed_rule = {"XYZ-05:45", "", 20700, 20700};
    if (!vexgeo::zone_database_available()) {
        {
            // Windows names its zone itself, from its settings.
            tz_variable tz(nullptr);
            const vexgeo::computer_zone z = vexgeo::computer_zone_now();
            EXPECT_NE(z.name, "");
            EXPECT_LE(std::abs(z.utc_offset_s), 14 * hours) << z.utc_offset_s;
        }
        // The block above has ended, so its object has already put the original TZ back before
        // this one saves and replaces it.
        tz_variable tz(fixed_rule.tz);
        const vexgeo::computer_zone z = vexgeo::computer_zone_now();
        EXPECT_EQ(z.name, "");
        EXPECT_EQ(z.utc_offset_s, fixed_rule.offset_lo);
        return;
    }
    // The offset in force depends on the day the test runs, so each row gives the winter and the
    // summer value as bounds. "ABC+3DEF" is three hours west with a summer time one hour ahead,
    // hence -3 to -2 hours.
    const zone_case cases[] = {
        {"Europe/Berlin", "Europe/Berlin", 1 * hours, 2 * hours},
        {":America/New_York", "America/New_York", -5 * hours, -4 * hours},
        {"/usr/share/zoneinfo/Asia/Kolkata", "Asia/Kolkata", 19800, 19800},
        fixed_rule,
        {"ABC+3DEF", "", -3 * hours, -2 * hours},
        // Neither a folder of the database nor a path out of it is a zone; the C library reads
        // both, and "", as UTC.
        {"", "", 0, 0},
        {"Europe", "", 0, 0},
        {"../../../usr/share/zoneinfo/Europe/Berlin", "", 0, 2 * hours},
    };
    for (const auto &c : cases) {
#ifdef _WIN32
        if (c.tz && !*c.tz)
            continue; // "" unsets TZ there: Windows' own zone (test_windows_zone_win32.cpp)
#endif
        // Made anew in each round, so TZ is back to its original value before the next case sets
        // its own.
        tz_variable tz(c.tz);
        const vexgeo::computer_zone z = vexgeo::computer_zone_now();
        EXPECT_EQ(z.name, c.name) << c.tz;
        EXPECT_GE(z.utc_offset_s, c.offset_lo) << c.tz;
        EXPECT_LE(z.utc_offset_s, c.offset_hi) << c.tz;
    }
}

} // namespace

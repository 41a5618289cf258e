// SPDX-License-Identifier: MIT
// Instrument times to UTC: UTC offsets as text, civil times as seconds since the epoch, and the
// rule (fixed offset or time zone, clock correction) that turns an instrument's local time into
// UTC.
#ifndef VEXGEO_UTC_TIME_H
#define VEXGEO_UTC_TIME_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vexgeo {

struct civil_time {
    int year, month, day, hour, minute, second;
};

// Seconds east of UTC from "+HH:MM" or "-HH:MM", whole minutes (00..59) from -12:00 to +14:00,
// the range of the world's zones ("+00:00" and "-00:00" ok); false with why in problem (quoting
// the text, escaped and cut to its first 40 bytes) for anything else.
bool parse_utc_offset(std::string_view text, int32_t &seconds, std::string &problem);
// "+02:00", "-03:30", "+00:00"; ":SS" is added when the offset is no whole minute.
std::string utc_offset_text(int32_t seconds);
// Seconds since 1970-01-01T00:00:00Z of a civil time read as UTC; false when it is no valid
// date and time (month 13, 31 April, 25:00, 29 Feb of a common year ...) or outside the years
// 1 to 9999.
bool civil_to_seconds(const civil_time &t, int64_t &seconds);
// The civil time in UTC of seconds since the epoch, held to the years 1 to 9999.
civil_time seconds_to_civil(int64_t seconds);
// "2017-10-27T10:05:09Z"
std::string iso_utc(int64_t seconds);

// How instrument times become UTC.
struct time_rule {
    std::optional<int32_t> utc_offset_s;      // --utc-offset: wins over everything
    std::string zone;                         // --tz, else the zone recorded at download ("" none)
    bool zone_given = false;                  // zone came from --tz (an unusable one is an error)
    std::optional<int32_t> recorded_offset_s; // the computer's UTC offset at download
    bool clock_correction = true;
    int64_t clock_offset_s = 0; // instrument - computer, measured at download
};

struct zone_rules; // a zone of the database, private to the platform's zone lookup

class utc_converter {
public:
    // false with why: a --tz zone unknown to the zone database, or a build without one (saying
    // so and pointing at --utc-offset). A recorded zone that cannot be used (unknown, or no
    // database) falls back to recorded_offset_s, and note() says so. No offset source at all
    // (an old folder, no option): true, but valid() is false and to_utc gives nothing.
    static bool make(const time_rule &rule, utc_converter &out, std::string &problem);
    bool valid() const;
    // The UTC of an instrument time: minus clock_offset_s when clock_correction, then that
    // computer-local time read in the zone at its own date (or minus the fixed offset). Nothing
    // when the time is no valid date or !valid(). A local time that occurs twice (clocks put
    // back) is the earlier instant; one that does not occur (clocks put forward) is read with
    // the offset in force just before the change.
    std::optional<int64_t> to_utc(const civil_time &instrument_time) const;
    // For a report line: "UTC+02:00 (--utc-offset)", "Europe/Berlin (recorded at download)", ...
    std::string describe() const;
    // "" or why a recorded zone was not used.
    std::string note() const;

private:
    std::optional<int32_t> fixed_offset_s_;
    std::shared_ptr<const zone_rules> zone_;
    bool clock_correction_ = true;
    int64_t clock_offset_s_ = 0;
    std::string description_ =
        "no UTC offset (none recorded at download; give --utc-offset or --tz)";
    std::string note_;
};

struct computer_zone {
    std::string name;
    int32_t utc_offset_s;
};
// The computer's time zone now: the IANA name (TZ when it names a zone, else, when TZ is unset,
// on Linux the system's own from /etc/localtime or /etc/timezone, on Windows the zone standing
// for the one of Windows' settings, or that one's registry key name, e.g. "W. Europe Standard
// Time", when none does; "" when none); the offset in force now, daylight saving included, as
// the C library's local time has it or, on Windows, the named zone when TZ names one (the C
// library there reads TZ only as a rule such as "CET-1CEST").
computer_zone computer_zone_now();
// The computer's local time at now (seconds since the epoch), by computer_zone_now()'s offset.
civil_time computer_local_time(int64_t now);
// false on a Windows build whose zone files are missing.
bool zone_database_available();

} // namespace vexgeo

#endif

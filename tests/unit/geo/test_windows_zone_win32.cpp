// SPDX-License-Identifier: MIT
// The computer's zone on Windows: the database's zone standing for the one of Windows' settings,
// or the one TZ names (which the C library cannot read), and the local time by its offset.
#include <windows.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "time_zone.h"
#include "utc_time.h"
#include "windows_zones.h"

namespace {

class tz_variable {
public:
    explicit tz_variable(const char *value) {
        if (const char *old = std::getenv("TZ"))
            old_ = old;
        set(value);
    }
    ~tz_variable() { set(old_ ? old_->c_str() : ""); }

private:
    static void set(const char *value) {
        _putenv_s("TZ", value);
        _tzset();
    }
    std::optional<std::string> old_;
};

std::string key_name() {
    DYNAMIC_TIME_ZONE_INFORMATION d{};
    EXPECT_NE(GetDynamicTimeZoneInformation(&d), TIME_ZONE_ID_INVALID);
    std::string name;
    for (const wchar_t *c = d.TimeZoneKeyName; *c; ++c)
        name += char(*c); // the key names are ASCII
    return name;
}

// The offset the zone gives at now, by reading now's local time back to UTC.
int32_t zone_offset_now(const std::string &zone, int64_t now, int32_t guess) {
    vexgeo::time_rule rule;
    rule.zone = zone;
    rule.zone_given = true;
    rule.clock_correction = false;
    vexgeo::utc_converter c;
    std::string problem;
    EXPECT_TRUE(vexgeo::utc_converter::make(rule, c, problem)) << problem;
    const std::optional<int64_t> utc = c.to_utc(vexgeo::seconds_to_civil(now + guess));
    return utc ? int32_t(now + guess - *utc) : -1;
}

TEST(windows_zone, settings_zone_named_as_the_database_names_it) {
    ASSERT_TRUE(vexgeo::zone_database_available());
    tz_variable tz("");
    const std::string key = key_name();
    ASSERT_FALSE(key.empty());
    const std::string_view database = vexgeo::database_zone_of_windows_zone(key);
    const vexgeo::computer_zone z = vexgeo::computer_zone_now();
    EXPECT_EQ(z.name, database.empty() ? key : std::string(database)) << key;
    if (!database.empty()) {
        const int64_t now = int64_t(std::time(nullptr));
        EXPECT_EQ(zone_offset_now(z.name, now, z.utc_offset_s), z.utc_offset_s) << z.name;
    }
}

TEST(windows_zone, zone_named_by_tz_gives_the_offset_and_local_time) {
    for (const char *zone : {"Europe/Berlin", "America/St_Johns", "Asia/Kathmandu"}) {
        tz_variable tz(zone);
        const int64_t now = int64_t(std::time(nullptr));
        const vexgeo::computer_zone z = vexgeo::computer_zone_now();
        EXPECT_EQ(z.name, zone);
        EXPECT_EQ(zone_offset_now(zone, now, z.utc_offset_s), z.utc_offset_s) << zone;
        const vexgeo::civil_time local = vexgeo::computer_local_time(now);
        int64_t local_s = 0;
        ASSERT_TRUE(vexgeo::civil_to_seconds(local, local_s));
        EXPECT_EQ(local_s - now, vexgeo::computer_offset_at(now)) << zone;
        EXPECT_EQ(vexgeo::computer_offset_at(now), z.utc_offset_s) << zone;
    }
    // Not a zone of the database: the C library's reading of the rule, and no name.
    tz_variable tz("XYZ-05:45");
    EXPECT_EQ(vexgeo::computer_zone_now().name, "");
    EXPECT_EQ(vexgeo::computer_zone_now().utc_offset_s, 5 * 3600 + 45 * 60);
}

TEST(windows_zone, names_outside_the_database_refused) {
    // Paths out of the folder, and Windows' devices, which a plain file name opens anywhere.
    for (const char *name :
         {"COM1", "nul", "Etc/CON", "lpt9", "Europe/Aux", "../zoneinfo/UTC", "C:/Windows/win.ini",
          "Europe\\Berlin", "/Europe/Berlin", "Europe//Berlin", "Europe/", "Europe"}) {
        std::string problem;
        EXPECT_FALSE(vexgeo::find_zone(name, problem)) << name;
        EXPECT_EQ(problem, "no such zone in the time zone database") << name;
    }
    std::string problem;
    EXPECT_TRUE(vexgeo::find_zone("Etc/GMT+12", problem)) << problem;
    EXPECT_TRUE(vexgeo::find_zone("America/Argentina/Buenos_Aires", problem)) << problem;
}

} // namespace

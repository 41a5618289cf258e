// SPDX-License-Identifier: MIT
// The zone file reader that the Windows builds use, against the date library and the C library
// on this system's database, and the table of Windows' zones against the database's names.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "time_zone.h"
#include "tzif.h"
#include "utc_time.h"
#include "windows_zones.h"

namespace {

std::string zone_file(const std::string &name) {
    std::ifstream in("/usr/share/zoneinfo/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int64_t seconds_of(int year) {
    int64_t s = 0;
    EXPECT_TRUE(vexgeo::civil_to_seconds({year, 1, 1, 0, 0, 0}, s));
    return s;
}

// Zones with and without summer time, south and north, half and quarter hours, rules changed
// often (Casablanca, Santiago), a footer of its own (Jerusalem) and none (Kolkata).
constexpr const char *zones[] = {
    "Europe/Berlin",  "America/New_York",    "Australia/Sydney",  "Asia/Kolkata",
    "Asia/Kathmandu", "Australia/Lord_Howe", "Africa/Casablanca", "America/Santiago",
    "Asia/Jerusalem", "Pacific/Apia",        "America/St_Johns",  "Europe/Dublin",
    "Etc/UTC",        "Etc/GMT+12",          "Antarctica/Troll",  "America/Sao_Paulo",
};

TEST(tzif_against_the_database, local_times_read_as_the_date_library_reads_them) {
    // A step that is no divisor of a day falls on every hour of it, and into the gaps and
    // overlaps of the changes, over the years of the readings and far past the last change.
    constexpr int64_t step = 9973;
    for (const char *name : zones) {
        std::string problem;
        const auto mine = vexgeo::read_tzif(zone_file(name), problem);
        ASSERT_TRUE(mine) << name << ": " << problem;
        const auto theirs = vexgeo::find_zone(name, problem);
        ASSERT_TRUE(theirs) << name << ": " << problem;
        int differ = 0;
        for (int64_t local = seconds_of(1900); local < seconds_of(2100) && differ < 5;
             local += step) {
            const int32_t got = vexgeo::tzif_offset_for_local(*mine, local);
            const std::optional<int32_t> want = vexgeo::offset_for_local(*theirs, local);
            if (!want || got != *want) {
                ++differ;
                ADD_FAILURE() << name << " at local " << vexgeo::iso_utc(local) << ": " << got
                              << " s, the date library " << (want ? *want : -1);
            }
        }
    }
}

TEST(tzif_against_the_database, instants_read_as_the_c_library_reads_them) {
    const char *old = std::getenv("TZ");
    const std::optional<std::string> kept = old ? std::optional<std::string>(old) : std::nullopt;
    for (const char *name : zones) {
        std::string problem;
        const auto mine = vexgeo::read_tzif(zone_file(name), problem);
        ASSERT_TRUE(mine) << name << ": " << problem;
        setenv("TZ", name, 1);
        tzset();
        for (int64_t at = seconds_of(1970); at < seconds_of(2080); at += 7919 * 3) {
            const std::time_t t = std::time_t(at);
            std::tm tm{};
            ASSERT_TRUE(localtime_r(&t, &tm));
            ASSERT_EQ(vexgeo::tzif_offset_at(*mine, at), tm.tm_gmtoff)
                << name << " at " << vexgeo::iso_utc(at);
        }
    }
    kept ? setenv("TZ", kept->c_str(), 1) : unsetenv("TZ");
    tzset();
}

TEST(windows_zones, each_stands_for_a_zone_of_the_database) {
    EXPECT_EQ(vexgeo::database_zone_of_windows_zone("W. Europe Standard Time"), "Europe/Berlin");
    EXPECT_EQ(vexgeo::database_zone_of_windows_zone("Central Europe Standard Time"),
              "Europe/Budapest");
    EXPECT_EQ(vexgeo::database_zone_of_windows_zone("UTC"), "Etc/UTC");
    for (const char *unknown : {"", "W. Europe Standard", "w. europe standard time",
                                "W. Europe Standard Time ", "Europe/Berlin"})
        EXPECT_EQ(vexgeo::database_zone_of_windows_zone(unknown), "") << unknown;
    // Every name the table gives is a zone file here, as on the Windows builds, which copy
    // this database: a misspelt one would quietly fall back to a fixed offset there.
    ASSERT_FALSE(vexgeo::windows_zone_table().empty());
    for (const auto &z : vexgeo::windows_zone_table()) {
        EXPECT_EQ(vexgeo::database_zone_of_windows_zone(z.windows), z.database) << z.windows;
        std::string problem;
        EXPECT_TRUE(vexgeo::read_tzif(zone_file(std::string(z.database)), problem))
            << z.windows << ": " << z.database << ": " << problem;
    }
}

} // namespace

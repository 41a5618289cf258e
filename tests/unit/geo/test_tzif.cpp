// SPDX-License-Identifier: MIT
// The zone file reader on files built here: a zone with one summer, its times read at, between
// and after its changes, and the same file damaged in each of the ways a reader must refuse.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tzif.h"
#include "utc_time.h"

namespace {

constexpr int32_t hours = 3600;

struct zone_file {
    char version = '2';
    std::vector<int64_t> times;
    std::vector<uint8_t> types;
    std::vector<int32_t> offsets; // one local time type each, the first not daylight saving
    uint32_t leaps = 0;
    std::string footer = "CET-1CEST,M3.5.0,M10.5.0/3";
};

void put32(std::string &out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char(v >> shift & 0xff);
}

void put64(std::string &out, int64_t v) {
    put32(out, uint32_t(uint64_t(v) >> 32));
    put32(out, uint32_t(uint64_t(v)));
}

// The file as zic writes it: a block of 32-bit times (left empty, as readers of version 2 skip
// it), the block of 64-bit times and the footer.
std::string bytes_of(const zone_file &z) {
    std::string out;
    const auto header = [&](uint32_t times, uint32_t types, uint32_t chars, uint32_t leaps) {
        out += "TZif";
        out += z.version;
        out += std::string(15, '\0');
        for (uint32_t c : {0u, 0u, leaps, times, types, chars})
            put32(out, c);
    };
    header(0, 1, 1, 0);
    out += std::string(6, '\0') + '\0';
    header(uint32_t(z.times.size()), uint32_t(z.offsets.size()), 4, z.leaps);
    for (int64_t t : z.times)
        put64(out, t);
    for (uint8_t t : z.types)
        out += char(t);
    for (size_t i = 0; i < z.offsets.size(); ++i) {
        put32(out, uint32_t(z.offsets[i]));
        out += char(i == 0 ? 0 : 1);
        out += char(0);
    }
    out += "CET";
    out += '\0';
    for (uint32_t i = 0; i < z.leaps; ++i)
        put64(out, 0), put32(out, 1);
    out += '\n' + z.footer + '\n';
    return out;
}

int64_t utc(const vexgeo::civil_time &t) {
    int64_t s = 0;
    EXPECT_TRUE(vexgeo::civil_to_seconds(t, s));
    return s;
}

// Central Europe in 2017 only: summer from 26 March 01:00Z to 29 October 01:00Z, then the
// footer's rule.
zone_file one_summer() {
    zone_file z;
    z.times = {utc({2017, 3, 26, 1, 0, 0}), utc({2017, 10, 29, 1, 0, 0})};
    z.types = {1, 0};
    z.offsets = {1 * hours, 2 * hours};
    return z;
}

TEST(tzif, offsets_at_between_and_after_the_changes) {
    std::string problem;
    const auto zone = vexgeo::read_tzif(bytes_of(one_summer()), problem);
    ASSERT_TRUE(zone) << problem;
    struct local_case {
        vexgeo::civil_time local;
        int32_t offset;
    } cases[] = {
        {{1990, 7, 1, 12, 0, 0}, 1 * hours}, // before the first change: the first type
        {{2017, 3, 26, 1, 59, 59}, 1 * hours},
        {{2017, 3, 26, 2, 30, 0}, 1 * hours}, // skipped: the offset before the change
        {{2017, 3, 26, 3, 0, 0}, 2 * hours},
        {{2017, 7, 1, 12, 0, 0}, 2 * hours},
        {{2017, 10, 29, 2, 30, 0}, 2 * hours}, // twice: the earlier instant
        {{2017, 10, 29, 3, 0, 0}, 1 * hours},
        {{2040, 1, 15, 12, 0, 0}, 1 * hours}, // after the last change: the footer's rule
        {{2040, 7, 15, 12, 0, 0}, 2 * hours},
        {{2040, 3, 25, 2, 30, 0}, 1 * hours},
        {{2040, 10, 28, 2, 30, 0}, 2 * hours},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vexgeo::tzif_offset_for_local(*zone, utc(c.local)), c.offset)
            << c.local.year << '-' << c.local.month << '-' << c.local.day << ' ' << c.local.hour
            << ':' << c.local.minute;
    struct utc_case {
        vexgeo::civil_time at;
        int32_t offset;
    } instants[] = {
        {{2017, 3, 26, 0, 59, 59}, 1 * hours},  {{2017, 3, 26, 1, 0, 0}, 2 * hours},
        {{2017, 10, 29, 0, 59, 59}, 2 * hours}, {{2017, 10, 29, 1, 0, 0}, 1 * hours},
        {{2041, 7, 1, 0, 0, 0}, 2 * hours},     {{2041, 12, 1, 0, 0, 0}, 1 * hours},
    };
    for (const auto &c : instants)
        EXPECT_EQ(vexgeo::tzif_offset_at(*zone, utc(c.at)), c.offset)
            << c.at.year << '-' << c.at.month;

    // No footer rule, or one that cannot be read: the last type stays in force.
    for (const char *footer : {"", "CET-1CEST,M13.5.0"}) {
        zone_file plain = one_summer();
        plain.footer = footer;
        const auto fixed = vexgeo::read_tzif(bytes_of(plain), problem);
        ASSERT_TRUE(fixed) << footer << ": " << problem;
        EXPECT_EQ(vexgeo::tzif_offset_for_local(*fixed, utc({2040, 7, 15, 12, 0, 0})), 1 * hours);
        EXPECT_EQ(vexgeo::tzif_offset_at(*fixed, utc({2040, 7, 15, 12, 0, 0})), 1 * hours);
    }
}

TEST(tzif, damaged_files_refused) {
    const std::string good = bytes_of(one_summer());
    const auto with = [](auto change) {
        zone_file z = one_summer();
        change(z);
        return bytes_of(z);
    };
    struct damaged {
        const char *what;
        std::string bytes;
        const char *problem;
    } cases[] = {
        {"empty", "", "not a zone file"},
        {"another magic", "TZjf" + good.substr(4), "not a zone file"},
        {"version 1", with([](zone_file &z) { z.version = '\0'; }), "version 1"},
        {"cut in the first header", good.substr(0, 30), "not a zone file"},
        {"cut in the second header", good.substr(0, 60), "cut short"},
        {"cut in the times", good.substr(0, 44 + 7 + 44 + 10), "cut short"},
        {"cut before the footer", good.substr(0, good.find('\n')), "closing rule"},
        {"footer without its end", good.substr(0, good.size() - 1), "closing rule"},
        {"type out of range", with([](zone_file &z) { z.types[1] = 2; }), "of no type"},
        {"times out of order", with([](zone_file &z) { std::swap(z.times[0], z.times[1]); }),
         "out of order"},
        {"offset beyond a day", with([](zone_file &z) { z.offsets[1] = 26 * hours; }),
         "out of range"},
        {"no type", with([](zone_file &z) { z.offsets.clear(), z.types = {}, z.times = {}; }),
         "do not agree"},
        {"leap seconds", with([](zone_file &z) { z.leaps = 1; }), "leap seconds"},
    };
    for (const auto &c : cases) {
        std::string problem;
        EXPECT_FALSE(vexgeo::read_tzif(c.bytes, problem)) << c.what;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
    }
}

} // namespace

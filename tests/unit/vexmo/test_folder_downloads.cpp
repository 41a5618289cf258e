// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "folder_downloads.h"
#include "folder_geo.h"

namespace {

using json = nlohmann::json;

const json run_a = {{"downloaded", "2024-05-01T10:00:00Z"},
                    {"clock_offset_s", 0},
                    {"computer_utc_offset_s", 7200},
                    {"computer_time_zone", nullptr}};
const json run_b = {{"downloaded", "2024-05-02T10:00:00Z"},
                    {"clock_offset_s", 3600},
                    {"computer_utc_offset_s", 7200},
                    {"computer_time_zone", nullptr}};

vexrec::meas_fields noon() {
    vexrec::meas_fields f{};
    f.year = 2024;
    f.month = 5;
    f.day = 1;
    f.hour = 12;
    return f;
}

struct downloads_case {
    const char *name;
    json downloads;   // log.json's member; null: none
    json download;    // meas0001's "download"; null: none
    const char *utc;  // meas0001's time_utc at 12:00:00 local
    const char *said; // a problem with this in it, "" for none
};
void PrintTo(const downloads_case &c, std::ostream *os) { *os << c.name; }

class ReadDownloads : public testing::TestWithParam<downloads_case> {};

// A record is timed by its own download, or by nothing when log.json cannot tell which one or
// what it measured; what log.json does not list, and a log without downloads, is timed by its
// instrument (here an offset of -7200, two hours behind).
TEST_P(ReadDownloads, TimeEachRecordByItsOwnDownloadOrNone) {
    const downloads_case &c = GetParam();
    json rec = {{"file", "meas/meas0001.dat"}, {"entry", 1}};
    if (!c.download.is_null())
        rec["download"] = c.download;
    json log = {{"instrument", {{"clock_offset_s", -7200}, {"computer_utc_offset_s", 7200}}},
                {"downloaded", "2024-05-03T10:00:00Z"},
                {"records", json::array({rec})}};
    if (!c.downloads.is_null())
        log["downloads"] = c.downloads;
    std::vector<std::string> problems;
    const vexmo::folder_geo geo = vexmo::folder_geo::load(".", log, nullptr, problems);
    EXPECT_EQ(geo.extra(geo.run_of("meas/meas0001.dat"), noon()).time_utc, c.utc);
    // A record log.json does not list is its instrument's.
    EXPECT_EQ(geo.extra(geo.run_of("meas/meas0002.dat"), noon()).time_utc, "2024-05-01T12:00:00Z");
    if (*c.said == '\0') {
        EXPECT_TRUE(problems.empty()) << problems.front();
        return;
    }
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(c.said), std::string::npos) << problems[0];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadDownloads,
    testing::Values(
        downloads_case{"first_of_two", json::array({run_a, run_b}), 0, "2024-05-01T10:00:00Z", ""},
        downloads_case{"second_of_two", json::array({run_a, run_b}), 1, "2024-05-01T09:00:00Z", ""},
        downloads_case{"old_folder", nullptr, nullptr, "2024-05-01T12:00:00Z", ""},
        downloads_case{"old_folder_ignores_an_index", nullptr, 1, "2024-05-01T12:00:00Z", ""},
        downloads_case{"no_index", json::array({run_a}), nullptr, "",
                       "meas/meas0001.dat: log.json names no download for it"},
        downloads_case{"index_out_of_range", json::array({run_a}), 1, "",
                       "names no download among its downloads"},
        downloads_case{"negative_index", json::array({run_a}), -1, "",
                       "names no download among its downloads"},
        downloads_case{"index_as_text", json::array({run_a}), "0", "",
                       "names no download among its downloads"},
        downloads_case{"downloads_not_a_list", json{{"0", run_a}}, 0, "",
                       "downloads member is not a list"},
        downloads_case{"download_not_an_object", json::array({"run"}), 0, "",
                       "downloads[0] cannot be used (it is not an object)"},
        downloads_case{"clock_offset_as_text",
                       json::array({json{{"downloaded", "x"}, {"clock_offset_s", "3600"}}}), 0, "",
                       "its clock_offset_s is not a number of seconds"},
        downloads_case{"clock_offset_past_any_calendar",
                       json::array({json{{"downloaded", "x"}, {"clock_offset_s", 1e300}}}), 0, "",
                       "its clock_offset_s"},
        downloads_case{
            "utc_offset_past_a_day",
            json::array({json{
                {"downloaded", "x"}, {"clock_offset_s", 0}, {"computer_utc_offset_s", 90000}}}),
            0, "", "its computer_utc_offset_s is not a UTC offset"},
        downloads_case{"zone_not_a_name",
                       json::array({json{{"downloaded", "x"}, {"computer_time_zone", 5}}}), 0, "",
                       "its computer_time_zone"}),
    [](const auto &info) { return std::string(info.param.name); });

// Written back, the listed downloads stay where they are; those not listed before come after
// them, each only when a record is theirs, and the records' indexes follow.
TEST(WriteDownloads, KeepsListedRunsAndAddsOnlyUsedOnes) {
    const json before = {{"instrument", {{"clock_offset_s", 5}}},
                         {"downloaded", "earlier"},
                         {"downloads", json::array({run_a, run_b})},
                         {"records", json::array()}};
    const json info = {{"instrument", {{"clock_offset_s", 9}}}, {"downloaded", "now"}};
    const vexmo::folder_downloads d = vexmo::downloads_for_run(before, info);
    ASSERT_EQ(d.runs.size(), 4u); // a, b, the earlier instrument's, this run
    struct {
        std::vector<std::optional<size_t>> runs;
        size_t written;
        std::vector<std::optional<size_t>> index;
    } cases[] = {
        {{0, 1}, 2, {0, 1}},
        {{1, 3}, 3, {1, 2}},
        {{2, 3, std::nullopt}, 4, {2, 3, std::nullopt}},
        {{}, 2, {}},
    };
    for (const auto &c : cases) {
        const vexmo::downloads_written w = vexmo::write_downloads(d, c.runs);
        EXPECT_EQ(w.list.size(), c.written);
        EXPECT_EQ(w.index, c.index);
        EXPECT_EQ(w.list[1], run_b);
    }
    const vexmo::downloads_written both = vexmo::write_downloads(d, {2, 3});
    EXPECT_EQ(both.list[2], (json{{"downloaded", "earlier"}, {"clock_offset_s", 5}}));
    EXPECT_EQ(both.list[3], (json{{"downloaded", "now"}, {"clock_offset_s", 9}}));
    // No earlier log.json: what the folder holds is taken as this run's.
    const vexmo::folder_downloads fresh = vexmo::downloads_for_run(nullptr, info);
    ASSERT_EQ(fresh.runs.size(), 1u);
    EXPECT_EQ(fresh.run_of("meas/meas0001.dat"), 0u);
    EXPECT_EQ(vexmo::write_downloads(fresh, {0, 0}).list,
              json::array({json{{"downloaded", "now"}, {"clock_offset_s", 9}}}));
}

} // namespace

// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <optional>

#include "clock_zone.h"

namespace {

using vexmo::instrument_zone_guess;

// Checks how a gap between the instrument's clock and the computer's is read as a difference of
// time zones. The cases expect the gap to be rounded to the nearest half hour and added to the
// computer's UTC offset, which gives the likely zone, or none. other_zone_note puts such a guess
// into words, and other_zone_notes does so for the downloads read from a log, unless the user has
// chosen a zone.
constexpr int64_t h = 3600, m = 60;

struct guess_case {
    const char *name;
    // Positive when the instrument's clock is ahead of the computer's.
    int64_t clock_offset_s;
    int32_t computer_utc_offset_s;
    // The expected UTC offset in seconds; none when the gap is plain drift, lies between half
    // hours or leads outside the zones.
    std::optional<int32_t> zone;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in its messages instead
// of the raw bytes.
void PrintTo(const guess_case &c, std::ostream *os) { *os << c.name; }

class zone_guess : public testing::TestWithParam<guess_case> {};

TEST_P(zone_guess, near_a_whole_half_hour_and_within_the_zones) {
    const auto &c = GetParam();
    EXPECT_EQ(instrument_zone_guess(c.clock_offset_s, c.computer_utc_offset_s), c.zone);
    // The note has to be empty exactly when there is no guess.
    EXPECT_EQ(vexmo::other_zone_note(c.clock_offset_s, c.computer_utc_offset_s).empty(), !c.zone);
}

// minus_hour_minus_four_minutes is -3840 s, which rounds to -3600 and with 7200 gives 3600.
// between_half_hours is 4500 s, 900 s from both 3600 and 5400, so beyond the slack. The zone
// reached matters, not just the gap: 14 h is fine from UTC but leads to +15:00 from 3600, while
// -26 h from +14:00 gives -12:00. The huge gaps of 6324480000 s do not fit 32 bits, hence the
// int64_t cast. The names become test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    clock_zone, zone_guess,
    testing::Values(guess_case{"in_step", 0, 0, std::nullopt},
                    guess_case{"drifted_minutes", 4 * m, 3600, std::nullopt},
                    guess_case{"minus_drifted_minutes", -4 * m, 0, std::nullopt},
                    guess_case{"fifty_nine_minutes", 59 * m, 0, 3600},
                    guess_case{"minus_fifty_nine_minutes", -59 * m, 0, -3600},
                    guess_case{"hour_plus_four_minutes", h + 4 * m, 0, 3600},
                    guess_case{"hour_minus_four_minutes", h - 4 * m, 0, 3600},
                    guess_case{"minus_hour_plus_four_minutes", -h + 4 * m, 0, -3600},
                    guess_case{"minus_hour_minus_four_minutes", -h - 4 * m, 7200, 3600},
                    guess_case{"slack_edge", h + vexmo::zone_hint_slack_s, 0, 3600},
                    guess_case{"past_the_slack", h + vexmo::zone_hint_slack_s + 1, 0, std::nullopt},
                    guess_case{"between_half_hours", h + 15 * m, 0, std::nullopt},
                    guess_case{"india_from_utc", 5 * h + 30 * m, 0, 5 * 3600 + 1800},
                    guess_case{"utc_from_india", -5 * h - 30 * m, 5 * 3600 + 1800, 0},
                    guess_case{"twelve_forty_five_is_no_half_hour", 12 * h + 45 * m, 0,
                               std::nullopt},
                    guess_case{"fourteen_hours", 14 * h, 0, 14 * 3600},
                    guess_case{"fourteen_hours_past_the_zones", 14 * h, 3600, std::nullopt},
                    guess_case{"widest_gap", -26 * h, 14 * 3600, -12 * 3600},
                    guess_case{"a_day_and_a_half", 36 * h, 0, std::nullopt},
                    guess_case{"huge", int64_t(200) * 366 * 86400, 0, std::nullopt},
                    guess_case{"minus_huge", -int64_t(200) * 366 * 86400, 0, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// The note names the offset, the likely zone and the options that read the clock in it.
TEST(clock_zone, note_says_offset_zone_and_options) {
    // 7200 + 180 + 8 = 7388 s: the note gives the exact gap, but the zone comes from the rounded
    // 7200.
    const std::string n = vexmo::other_zone_note(2 * h + 3 * m + 8, 0);
    EXPECT_NE(n.find("2 h 3 min 8 s ahead of"), std::string::npos) << n;
    EXPECT_NE(n.find("clock_offset_s 7388"), std::string::npos) << n;
    EXPECT_NE(n.find("UTC+02:00, than the computer's UTC+00:00"), std::string::npos) << n;
    EXPECT_NE(n.find("--no-clock-correction --utc-offset +02:00"), std::string::npos) << n;
    // From a computer at +01:00, an hour behind leads to +00:00.
    const std::string behind = vexmo::other_zone_note(-h, 3600);
    EXPECT_NE(behind.find("1 h 0 min 0 s behind"), std::string::npos) << behind;
    EXPECT_NE(behind.find("--utc-offset +00:00"), std::string::npos) << behind;
}

// Each download that looks so is listed by its time; a chosen zone silences them all, and
// values missing or out of range give nothing.
TEST(clock_zone, one_line_per_download_that_looks_so) {
    // Only the first and last downloads give a note: 7205 s rounds to 7200, and -1790 s to -1800,
    // which with 3600 makes 1800, or UTC+00:30. The others have 3 s of drift, no computer offset,
    // and an offset of 99 hours.
    nlohmann::json log = {{"instrument", {{"clock_offset_s", 7205}, {"computer_utc_offset_s", 0}}},
                          {"downloads",
                           {{{"downloaded", "2024-05-01T10:00:00Z"},
                             {"clock_offset_s", 7205},
                             {"computer_utc_offset_s", 0}},
                            {{"downloaded", "2024-05-02T10:00:00Z"},
                             {"clock_offset_s", 3},
                             {"computer_utc_offset_s", 0}},
                            {{"downloaded", "2024-05-03T10:00:00Z"}, {"clock_offset_s", -1800}},
                            {{"downloaded", "2024-05-04T10:00:00Z"},
                             {"clock_offset_s", -1790},
                             {"computer_utc_offset_s", 99 * 3600}},
                            {{"downloaded", "2024-05-05T10:00:00Z"},
                             {"clock_offset_s", -1790},
                             {"computer_utc_offset_s", 3600}}}}};
    const auto downloads = vexmo::read_downloads(log);
    const auto notes = vexmo::other_zone_notes(downloads, vexmo::time_choice{});
    // The instrument block repeats the first download's values but adds no third note, since a
    // downloads list is there.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].rfind("download of 2024-05-01T10:00:00Z: ", 0), 0u) << notes[0];
    EXPECT_NE(notes[0].find("UTC+02:00"), std::string::npos) << notes[0];
    EXPECT_EQ(notes[1].rfind("download of 2024-05-05T10:00:00Z: ", 0), 0u) << notes[1];
    EXPECT_NE(notes[1].find("UTC+00:30"), std::string::npos) << notes[1];

    vexmo::time_choice offset, zone, no_correction;
    offset.utc_offset_s = 7200;
    zone.tz = "Europe/Berlin";
    no_correction.clock_correction = false;
    no_correction.given = true;
    EXPECT_TRUE(vexmo::other_zone_notes(downloads, offset).empty());
    EXPECT_TRUE(vexmo::other_zone_notes(downloads, zone).empty());
    // --no-clock-correction alone leaves the zone to be read wrongly: still said.
    EXPECT_EQ(vexmo::other_zone_notes(downloads, no_correction).size(), 2u);

    // A log written before downloads were kept: its instrument values, once.
    nlohmann::json old = {
        {"downloaded", "2024-04-01T08:00:00Z"},
        {"instrument", {{"clock_offset_s", -19800}, {"computer_utc_offset_s", 0}}}};
    const auto old_notes = vexmo::other_zone_notes(vexmo::read_downloads(old), {});
    ASSERT_EQ(old_notes.size(), 1u);
    EXPECT_NE(old_notes[0].find("UTC-05:30"), std::string::npos) << old_notes[0];
}

} // namespace

// SPDX-License-Identifier: MIT
#include "clock_zone.h"

#include "log_json.h"
#include "utc_time.h"

namespace vexmo {

namespace {

// Turns the measured gap between an instrument's clock and the computer's into a guess at the
// instrument's UTC offset, and the guess into advice for the user. One step rounds the gap to half
// hours, one words the result, one reads the inputs from a run's JSON values, and the last applies
// that to a folder's downloads. An empty optional or empty string passes "nothing to say" from
// each step to the next, and no state is kept between calls.
constexpr int64_t half_hour_s = 1800;
constexpr int32_t max_east_s = 14 * 3600, max_west_s = 12 * 3600;

// "2 h 3 min 8 s", the size of an offset.
std::string duration_text(int64_t seconds) {
    const int64_t s = seconds < 0 ? -seconds : seconds;
    return std::to_string(s / 3600) + " h " + std::to_string(s / 60 % 60) + " min " +
           std::to_string(s % 60) + " s";
}

} // namespace

std::optional<int32_t> instrument_zone_guess(int64_t clock_offset_s,
                                             int32_t computer_utc_offset_s) {
    // Beyond the widest gap between two zones no zone explains it (and nothing overflows).
    constexpr int64_t widest = int64_t(max_east_s) + max_west_s + zone_hint_slack_s;
    // The bound is 50400 + 43200 + 300 = 93900 s, so the negation below never meets the smallest
    // int64_t, which has no positive counterpart.
    if (clock_offset_s > widest || clock_offset_s < -widest)
        return std::nullopt;
    const int64_t size = clock_offset_s < 0 ? -clock_offset_s : clock_offset_s;
    // Rounds the magnitude to the nearest half hour, so a clock behind is treated like one ahead:
    // 7383 s gives (7383 + 900) / 1800 = 4, that is 7200 s, and the 183 s left over are within the
    // slack.
    const int64_t half_hours = (size + half_hour_s / 2) / half_hour_s;
    // The nearest half hour may lie below or above the gap, so the slack is tested on both sides.
    if (half_hours == 0 || size - half_hours * half_hour_s > zone_hint_slack_s ||
        half_hours * half_hour_s - size > zone_hint_slack_s)
        return std::nullopt;
    // The sign dropped for rounding returns here: with the computer at 3600 s, a clock 7383 s
    // behind gives 3600 - 7200 = -3600, UTC-1.
    const int64_t zone = int64_t(computer_utc_offset_s) +
                         (clock_offset_s < 0 ? -half_hours : half_hours) * half_hour_s;
    if (zone > max_east_s || zone < -int64_t(max_west_s))
        return std::nullopt;
    return int32_t(zone);
}

std::string other_zone_note(int64_t clock_offset_s, int32_t computer_utc_offset_s) {
    const std::optional<int32_t> zone =
        instrument_zone_guess(clock_offset_s, computer_utc_offset_s);
    if (!zone)
        return "";
    // UTC = local - clock offset - computer's offset with the clock correction; a clock that
    // keeps the zone is read without it, by the zone's own offset.
    const std::string z = vexgeo::utc_offset_text(*zone);
    return "the instrument's clock is " + duration_text(clock_offset_s) +
           (clock_offset_s < 0 ? " behind" : " ahead of") + " the computer's (clock_offset_s " +
           std::to_string(clock_offset_s) + "), within " + std::to_string(zone_hint_slack_s / 60) +
           " min of a whole number of half hours: it probably keeps another time zone, UTC" + z +
           ", than the computer's UTC" + vexgeo::utc_offset_text(computer_utc_offset_s) +
           "; if so, --no-clock-correction --utc-offset " + z +
           " reads its times in that zone (--utc-offset " + z +
           " alone would take the offset off twice)";
}

std::string other_zone_note(const nlohmann::json &run) {
    if (!run.is_object())
        return "";
    auto clock = run.find(log_member::clock_offset_s),
         computer = run.find(log_member::computer_utc_offset_s);
    if (clock == run.end() || !clock->is_number_integer() || computer == run.end() ||
        !computer->is_number_integer())
        return "";
    const int64_t c = computer->get<int64_t>();
    // Checked while still 64 bits wide, since the narrowing below could turn an absurd stored
    // number into a plausible offset.
    if (c > max_east_s || c < -int64_t(max_west_s))
        return "";
    return other_zone_note(clock->get<int64_t>(), int32_t(c));
}

std::vector<std::string> other_zone_notes(const folder_downloads &downloads,
                                          const time_choice &choice) {
    std::vector<std::string> notes;
    if (zone_chosen(choice))
        return notes;
    // The listed downloads; a log without them holds one run, the "instrument" one.
    const size_t end = downloads.listed ? downloads.listed : downloads.runs.size();
    // The second bound keeps the index inside runs even if listed is larger.
    for (size_t i = 0; i < end && i < downloads.runs.size(); ++i) {
        const nlohmann::json &run = downloads.runs[i];
        std::string n = other_zone_note(run);
        if (n.empty())
            continue;
        // A missing or non-string time costs only the label; the note is still given.
        auto when = run.is_object() ? run.find(log_member::downloaded) : run.end();
        notes.push_back("download of " +
                        (when != run.end() && when->is_string() ? when->get<std::string>()
                                                                : std::string("unknown time")) +
                        ": " + n);
    }
    return notes;
}

} // namespace vexmo

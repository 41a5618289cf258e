// SPDX-License-Identifier: MIT
// An instrument clock that keeps another time zone than the computer: its measured offset lies
// close to a whole number of half hours, the step of the world's zones.
#ifndef VEXMO_CLOCK_ZONE_H
#define VEXMO_CLOCK_ZONE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "folder_downloads.h"
#include "folder_geo.h"
#include "nlohmann/json.hpp"

namespace vexmo {

// How far from a whole number of half hours an offset may lie and still look like a zone: a
// clock set by hand drifts or was set some minutes off.
inline constexpr int64_t zone_hint_slack_s = 5 * 60;

// The UTC offset the instrument's clock probably keeps, from its measured offset (instrument
// minus computer) and the computer's UTC offset at that moment; nullopt when the offset lies
// within the slack of 0, further than the slack from every whole half hour, or would put the
// instrument in a zone outside -12:00 to +14:00.
std::optional<int32_t> instrument_zone_guess(int64_t clock_offset_s, int32_t computer_utc_offset_s);

// The line that says so, with the options that read the instrument's times in that zone; ""
// when there is no guess.
std::string other_zone_note(int64_t clock_offset_s, int32_t computer_utc_offset_s);
// The same from a download's values as log.json keeps them ("clock_offset_s" and
// "computer_utc_offset_s" of "instrument" or of a "downloads" entry); "" when either is missing.
std::string other_zone_note(const nlohmann::json &run);

// Whether the user chose how times become UTC (--utc-offset or --tz), so that no guess is said.
inline bool zone_chosen(const time_choice &choice) {
    return choice.utc_offset_s || !choice.tz.empty();
}

// The line for each download a folder lists (its "instrument" values when it lists none) whose
// offset looks so, preceded by its "downloaded" time; none when the zone was chosen.
std::vector<std::string> other_zone_notes(const folder_downloads &downloads,
                                          const time_choice &choice);

} // namespace vexmo

#endif

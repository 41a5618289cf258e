// SPDX-License-Identifier: MIT
// Calendar arithmetic for the instrument clock: civil date and time, no time zone.
#ifndef VEXSIM_CIVIL_TIME_H
#define VEXSIM_CIVIL_TIME_H

#include <cstdint>
#include <optional>
#include <string>

namespace vexsim {

struct civil_time {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    bool operator==(const civil_time &) const = default;
};

bool civil_valid(const civil_time &t);
int64_t to_seconds(const civil_time &t); // seconds since 1970-01-01 00:00:00
civil_time from_seconds(int64_t s);
// "YYYY-MM-DD HH:MM:SS" (a 'T' may stand for the space)
std::optional<civil_time> parse_civil(const std::string &text);
std::string format_civil(const civil_time &t);

} // namespace vexsim

#endif

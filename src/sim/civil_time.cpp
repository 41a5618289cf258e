// SPDX-License-Identifier: MIT
#include "civil_time.h"

#include <cstdio>

namespace vexsim {

namespace {

// Howard Hinnant's days_from_civil / civil_from_days.
int64_t days_from_civil(int64_t y, int m, int d) {
    // Years are counted from March, which puts the leap day at the end; January and February
    // belong to the year before.
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Days before 1970-01-01 come out negative. For that date itself y is 1969, era 4, yoe 369,
    // doy 306 and doe 135080, so 584388 + 135080 - 719468 gives 0.
    return era * 146097 + doe - 719468;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Rounds down where C++ division rounds toward zero, with rem in 0 to b - 1 for positive b. For -1
// and 86400 it gives -1 and 86399, the last second of the day before.
int floor_div(int64_t a, int64_t b, int64_t &rem) {
    int64_t q = a / b;
    rem = a % b;
    if (rem < 0) {
        rem += b;
        --q;
    }
    return int(q);
}

} // namespace

bool civil_valid(const civil_time &t) {
    static const int mdays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month has to be checked before it indexes mdays.
    if (t.year < 1 || t.year > 9999 || t.month < 1 || t.month > 12)
        return false;
    int dim = mdays[t.month - 1] + (t.month == 2 && leap(t.year));
    return t.day >= 1 && t.day <= dim && t.hour >= 0 && t.hour < 24 && t.minute >= 0 &&
           t.minute < 60 && t.second >= 0 && t.second < 60;
}

// Does not validate its argument, and counts each day as 86400 seconds, without leap seconds.
int64_t to_seconds(const civil_time &t) {
    return days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 +
           t.second;
}

civil_time from_seconds(int64_t s) {
    int64_t secs;
    int64_t z = floor_div(s, 86400, secs) + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    civil_time t;
    t.day = int(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March as 0, so 10 and 11 are January and February, and the next line
    // moves those into the following year.
    t.month = int(mp < 10 ? mp + 3 : mp - 9);
    t.year = int(yoe + era * 400 + (t.month <= 2));
    t.hour = int(secs / 3600);
    t.minute = int(secs / 60 % 60);
    t.second = int(secs % 60);
    return t;
}

std::optional<civil_time> parse_civil(const std::string &text) {
    civil_time t;
    char sep = 0;
    int used = 0;
    // The count of 7 leaves out %n, which sscanf does not count. Comparing used with the length
    // rejects trailing text. Widths are upper limits, so "2024-3-5 7:08:09" is accepted too.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%n", &t.year, &t.month, &t.day, &sep,
                    &t.hour, &t.minute, &t.second, &used) != 7 ||
        size_t(used) != text.size() || (sep != ' ' && sep != 'T') || !civil_valid(t))
        return std::nullopt;
    return t;
}

std::string format_civil(const civil_time &t) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buf;
}

} // namespace vexsim

// SPDX-License-Identifier: MIT
// The times in a GPX file: xsd:dateTime with its zone, read strictly.
#include "gpx.h"

#include <date/date.h>

namespace vexgeo {
namespace {

// Reads exactly count digits at pos into value; false when any is not a digit.
bool digits(std::string_view text, size_t &pos, size_t count, int &value) {
    // pos moves only when all count digits are there, but value may be left half read; the caller
    // gives up at the first false.
    if (pos + count > text.size())
        return false;
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        char c = text[pos + i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return true;
}

// Steps over c when it is next. Case counts, so a 't' between date and time is refused.
bool expect(std::string_view text, size_t &pos, char c) {
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

} // namespace

bool parse_gpx_time(std::string_view text, double &utc_seconds) {
    size_t pos = 0;
    int year, month, day, hour, minute, second;
    if (!digits(text, pos, 4, year) || !expect(text, pos, '-') || !digits(text, pos, 2, month) ||
        !expect(text, pos, '-') || !digits(text, pos, 2, day) || !expect(text, pos, 'T') ||
        !digits(text, pos, 2, hour) || !expect(text, pos, ':') || !digits(text, pos, 2, minute) ||
        !expect(text, pos, ':') || !digits(text, pos, 2, second))
        return false;
    double fraction = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        size_t first = pos;
        // For ".25" this adds 2 * 0.1 and 5 * 0.01. A point with no digit after it is refused.
        double scale = 0.1;
        for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, scale /= 10)
            fraction += (text[pos] - '0') * scale;
        if (pos == first)
            return false;
    }
    int offset_s = 0;
    if (pos < text.size() && text[pos] == 'Z') {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        int sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        int offset_h, offset_m;
        // Offsets reach 14:00 inclusive, 840 minutes. The minutes need their own test, or "00:75"
        // would pass as 75 minutes in all.
        if (!digits(text, pos, 2, offset_h) || !expect(text, pos, ':') ||
            !digits(text, pos, 2, offset_m) || offset_m > 59 || offset_h * 60 + offset_m > 14 * 60)
            return false;
        // "+02:00" gives 7200, which is subtracted below: 12:00+02:00 is 10:00 UTC.
        offset_s = sign * (offset_h * 3600 + offset_m * 60);
    } // no zone: GPX defines its times as UTC, and some receivers leave the Z off
    // Anything left after the zone is refused, as are 24:00:00 and a leap second's :60.
    if (pos != text.size() || hour > 23 || minute > 59 || second > 59)
        return false;
    date::year_month_day ymd{date::year{year}, date::month{static_cast<unsigned>(month)},
                             date::day{static_cast<unsigned>(day)}};
    // digits checks form only, so month 13 or 30 February gets this far and is stopped before the
    // conversion to days.
    if (!ymd.ok())
        return false;
    // Days since 1970-01-01, negative for earlier dates.
    double days = date::sys_days(ymd).time_since_epoch().count();
    utc_seconds = days * 86400.0 + hour * 3600.0 + minute * 60.0 + second + fraction - offset_s;
    return true;
}

} // namespace vexgeo

// SPDX-License-Identifier: MIT
#include "utc_time.h"

#include <cstdio>

#include "date/date.h"
#include "time_zone.h"

namespace vexgeo {

namespace {

// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z: four-digit years, and no arithmetic on them
// (minus a clock offset or a zone's offset) can overflow.
constexpr int64_t first_second = -62135596800;
constexpr int64_t last_second = 253402300799;

// The text between double quotes, bytes outside printable ASCII as \xNN and cut after its
// first quoted_bytes bytes: it may come from a command line or a folder's file and goes to a
// terminal.
constexpr size_t quoted_bytes = 40;
// Cutting happens on the raw bytes, before escaping, so 40 unprintable bytes still become 160
// characters of \xNN.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    // The unsigned type makes bytes from 0x80 up compare as large numbers, not negative ones, and
    // print as two hex digits.
    for (const unsigned char c : text.substr(0, quoted_bytes)) {
        // The quote and the backslash are escaped too, so neither can be mistaken for the closing
        // quote or for an escape written here.
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out += char(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    if (text.size() > quoted_bytes)
        out += "...\" (" + std::to_string(text.size()) + " bytes)";
    else
        out += "\"";
    return out;
}

constexpr int32_t max_east_s = 14 * 3600, max_west_s = 12 * 3600;

// The caller must make sure that at + 1 is inside text. A non-digit gives -1, which no pair of
// digits can, so "07" is 7 and "-7" is refused.
int two_digits(std::string_view text, size_t at) {
    const char a = text[at], b = text[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9')
        return -1;
    return (a - '0') * 10 + (b - '0');
}

} // namespace

bool parse_utc_offset(std::string_view text, int32_t &seconds, std::string &problem) {
    // The length is tested first: the fixed positions read here and by two_digits exist only in a
    // text of exactly six bytes.
    if (text.size() == 6 && (text[0] == '+' || text[0] == '-') && text[3] == ':') {
        const int hours = two_digits(text, 1), minutes = two_digits(text, 4);
        // This is worked out before the digits are known to be good; the tests below discard it
        // when either part is -1. "+14:30" gives 52200, above the 50400 allowed, while "-12:00"
        // gives exactly 43200 and passes.
        const int32_t size = hours * 3600 + minutes * 60;
        // The offsets of the world's zones: from -12:00 to +14:00.
        if (hours >= 0 && minutes >= 0 && minutes <= 59 &&
            size <= (text[0] == '-' ? max_west_s : max_east_s)) {
            seconds = text[0] == '-' ? -size : size;
            return true;
        }
    }
    problem = quoted(text) + " is no UTC offset: give +HH:MM or -HH:MM from -12:00 to +14:00 "
                             "(minutes 00 to 59), e.g. +02:00";
    return false;
}

std::string utc_offset_text(int32_t seconds) {
    // Widened before the sign is turned, since the lowest int32_t has no positive counterpart in
    // its own type.
    const int64_t size = seconds < 0 ? -int64_t(seconds) : int64_t(seconds);
    char text[32];
    // The sign comes from seconds, not from the hours, so -1800 reads "-00:30".
    int n = std::snprintf(text, sizeof text, "%c%02lld:%02lld", seconds < 0 ? '-' : '+',
                          (long long)(size / 3600), (long long)(size / 60 % 60));
    // Appended over the terminator at n: 5445 becomes "+01:30:45".
    if (size % 60 != 0)
        std::snprintf(text + n, sizeof text - size_t(n), ":%02lld", (long long)(size % 60));
    return text;
}

bool civil_to_seconds(const civil_time &t, int64_t &seconds) {
    // Ranges are checked before the date types are built, because those keep month and day in a
    // single byte and a large value could wrap into a valid one. A leap second (60) is refused.
    if (t.year < 1 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 ||
        t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 59)
        return false;
    const date::year_month_day ymd{date::year{t.year}, date::month{unsigned(t.month)},
                                   date::day{unsigned(t.day)}};
    // Catches what the ranges let through: days the given month lacks, such as 31 April.
    if (!ymd.ok())
        return false;
    const int64_t days = date::sys_days{ymd}.time_since_epoch().count();
    seconds = days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
    return true;
}

civil_time seconds_to_civil(int64_t seconds) {
    // Clamping comes first, so that negating s below cannot overflow and the year stays within
    // four digits.
    const int64_t s = seconds < first_second  ? first_second
                      : seconds > last_second ? last_second
                                              : seconds;
    // Division rounds toward zero, so negative times are rounded down by hand: -1 gives day -1 and
    // second 86399 of it, 1969-12-31T23:59:59.
    const int64_t days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
    const int64_t in_day = s - days * 86400;
    const date::year_month_day ymd{date::sys_days{date::days{days}}};
    return {int(ymd.year()),    int(unsigned(ymd.month())), int(unsigned(ymd.day())),
            int(in_day / 3600), int(in_day / 60 % 60),      int(in_day % 60)};
}

std::string iso_utc(int64_t seconds) {
    const civil_time t = seconds_to_civil(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

bool utc_converter::make(const time_rule &rule, utc_converter &out, std::string &problem) {
    // Everything is built in a local object and moved to out at the end, so a refused --tz leaves
    // out as it was.
    utc_converter c;
    c.clock_correction_ = rule.clock_correction;
    c.clock_offset_s_ = rule.clock_offset_s;
    // Dereferences recorded_offset_s, so both callers test it first.
    const auto recorded_offset = [&] {
        c.fixed_offset_s_ = rule.recorded_offset_s;
        c.description_ =
            "UTC" + utc_offset_text(*rule.recorded_offset_s) + " (recorded at download)";
    };
    if (rule.utc_offset_s) {
        c.fixed_offset_s_ = rule.utc_offset_s;
        c.description_ = "UTC" + utc_offset_text(*rule.utc_offset_s) + " (--utc-offset)";
    } else if (rule.zone_given || !rule.zone.empty()) {
        std::string why;
        // An empty name given with --tz is looked up too, instead of falling back to the recorded
        // offset.
        c.zone_ = find_zone(rule.zone, why);
        if (c.zone_) {
            c.description_ = rule.zone + (rule.zone_given ? " (--tz)" : " (recorded at download)");
        } else if (rule.zone_given) {
            problem = "--tz " + quoted(rule.zone) + ": " + why;
            return false;
        } else {
            c.note_ = "the time zone recorded at download, " + quoted(rule.zone) +
                      ", was not used (" + why + ")";
            if (rule.recorded_offset_s) {
                recorded_offset();
                c.note_ += ": times are read with the UTC offset recorded with it, " +
                           utc_offset_text(*rule.recorded_offset_s) +
                           ", all year round (--tz or --utc-offset read them otherwise)";
            } else {
                c.note_ += ", and no UTC offset was recorded: give --utc-offset or --tz";
            }
        }
    } else if (rule.recorded_offset_s) {
        recorded_offset();
    }
    out = std::move(c);
    return true;
}

bool utc_converter::valid() const { return fixed_offset_s_ || zone_; }

std::optional<int64_t> utc_converter::to_utc(const civil_time &instrument_time) const {
    int64_t local = 0;
    if (!valid() || !civil_to_seconds(instrument_time, local))
        return std::nullopt;
    if (clock_correction_) {
        // A clock offset beyond the whole calendar (a damaged log) would overflow.
        if (clock_offset_s_ < first_second - last_second ||
            clock_offset_s_ > last_second - first_second)
            return std::nullopt;
        // An instrument 120 s ahead that shows 12:02:00 is taken back to 12:00:00 computer time,
        // before any zone is applied.
        local -= clock_offset_s_;
        if (local < first_second || local > last_second)
            return std::nullopt;
    }
    if (fixed_offset_s_)
        return local - *fixed_offset_s_;
    // The lookup uses the corrected time, since near a clock change the uncorrected one could
    // select the other offset.
    const std::optional<int32_t> offset = offset_for_local(*zone_, local);
    if (!offset)
        return std::nullopt;
    return local - *offset;
}

std::string utc_converter::describe() const { return description_; }

std::string utc_converter::note() const { return note_; }

} // namespace vexgeo

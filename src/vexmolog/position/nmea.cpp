// SPDX-License-Identifier: MIT
#include "nmea.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "utc_time.h"

namespace vexmo {

namespace {

// Cuts at every comma and keeps empty fields, since a field's meaning is its position: "A,,B"
// gives three fields. Even an empty body gives one empty field, so f[0] exists for the caller. The
// views point into body and are valid only as long as its text is.
std::vector<std::string_view> split(std::string_view body) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        size_t comma = body.find(',', start);
        // At the last field comma is npos, and substr() cuts the oversized length down to the end
        // of body.
        fields.push_back(body.substr(start, comma - start));
        if (comma == std::string_view::npos)
            return fields;
        start = comma + 1;
    }
}

// The whole text must be a finite number: "12x", an empty field and "inf" are refused. out may
// have been written even when the result is false, as with "12x", so use it only after true.
bool number(std::string_view text, double &out) {
    if (text.empty())
        return false;
    const char *end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && p == end && std::isfinite(out);
}

bool integer(std::string_view text, int &out) {
    if (text.empty())
        return false;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && p == text.data() + text.size();
}

// Does no checking of its own; all_digits() must have covered both characters first.
int digits(std::string_view text, size_t at) {
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// Looks at the first n characters only; what follows them is left to the caller.
bool all_digits(std::string_view text, size_t n) {
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// hhmmss[.ss] into seconds of the day.
bool time_of_day(std::string_view text, double &out) {
    if (!all_digits(text, 6))
        return false;
    double frac = 0;
    // A "0" is put before the fraction so that ".5" is read as "0.5". With it, "123519.5" becomes
    // 12 * 3600 + 35 * 60 + 19 + 0.5 = 45319.5.
    if (text.size() > 6 && !(text[6] == '.' && number(std::string("0") += text.substr(6), frac)))
        return false;
    const int h = digits(text, 0), m = digits(text, 2), s = digits(text, 4);
    // Second 60 is let through for a leap second; 235960 then gives 86400.
    if (h > 23 || m > 59 || s > 60)
        return false;
    out = h * 3600 + m * 60 + s + frac;
    return true;
}

// ddmm.mmmm / dddmm.mmmm and the hemisphere into signed degrees.
bool angle(std::string_view text, std::string_view hemisphere, int degree_digits, double limit,
           double &out) {
    // Degrees and the two whole digits of the minutes must be there, so the cut between them below
    // falls in the right place. "4807.038" with "N" gives 48 + 7.038 / 60 = 48.1173.
    if (!all_digits(text, size_t(degree_digits) + 2) || hemisphere.size() != 1)
        return false;
    double minutes = 0;
    if (!number(text.substr(size_t(degree_digits)), minutes) || minutes >= 60)
        return false;
    int degrees = 0;
    // The result needs no check: all_digits() has shown that these characters are digits.
    integer(text.substr(0, size_t(degree_digits)), degrees);
    out = degrees + minutes / 60;
    // Compared before the sign is applied, so one limit serves both hemispheres.
    if (out > limit)
        return false;
    if (hemisphere == "S" || hemisphere == "W")
        out = -out;
    else if (hemisphere != "N" && hemisphere != "E")
        return false;
    return true;
}

bool parse_hex(char c, int &v) {
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else
        return false;
    return true;
}

} // namespace

// Line ends are taken off first, since the '*' must stand exactly three places before the end.
// "$A*41" holds: the XOR of the single byte 'A' is 0x41. body is also set when only the sum
// differs, so it counts only after true.
bool nmea_checksum_ok(std::string_view line, std::string_view &body) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    if (line.size() < 4 || line[0] != '$')
        return false;
    const size_t star = line.rfind('*');
    if (star == std::string_view::npos || star + 3 != line.size())
        return false;
    int hi = 0, lo = 0;
    if (!parse_hex(line[star + 1], hi) || !parse_hex(line[star + 2], lo))
        return false;
    unsigned sum = 0;
    for (size_t i = 1; i < star; ++i)
        sum ^= uint8_t(line[i]);
    body = line.substr(1, star - 1);
    return sum == unsigned(hi * 16 + lo);
}

// Builds the fix from what the epoch has gathered, or nothing if it holds no RMC. Taking the RMC
// out of the epoch keeps a second call from giving the same fix again, and the copy in given_ lets
// a later GST be matched to it.
std::optional<fix> nmea_reader::complete(epoch &e) {
    if (!e.rmc)
        return std::nullopt;
    fix f = *e.rmc;
    f.alt = e.alt;
    f.satellites = e.satellites;
    // GSA names the mode; without one a height says 3D, none 2D.
    f.mode = mode_ ? mode_ : (e.alt ? 3 : 2);
    // Here the GST came before the fix was complete; estimates of another time are left out.
    if (gst_tod_ == e.tod) {
        f.eph = eph_;
        f.epv = epv_;
    }
    e.rmc.reset();
    given_ = f;
    return f;
}

// Sorts a sentence by type into the epoch now_, which gathers what belongs to one time of day. RMC
// and GGA may come in either order: whichever is second completes the fix. A new time closes the
// epoch before it, so the fix returned can belong to an earlier time than the sentence just given,
// and can come along with a problem.
std::optional<fix> nmea_reader::take(std::string_view line, std::string &problem) {
    problem.clear();
    std::string_view body;
    if (!nmea_checksum_ok(line, body)) {
        problem = "not an NMEA sentence with a correct checksum";
        return std::nullopt;
    }
    const auto f = split(body);
    // Two characters for the talker and three for the type: "GPRMC" and "GNRMC" are both handled
    // as RMC.
    if (f[0].size() != 5) {
        problem = "no sentence type";
        return std::nullopt;
    }
    const std::string_view type = f[0].substr(2);
    std::optional<fix> out;
    // Must run before anything of the sentence is stored, or the old epoch would take in data of
    // the new time. On the first sentence the old epoch holds no RMC, so nothing is given.
    auto at_time = [&](double tod) {
        if (tod != now_.tod) {
            out = complete(now_);
            now_ = epoch{};
            now_.tod = tod;
        }
    };
    if (type == "RMC") {
        double tod = 0;
        if (f.size() < 10 || !time_of_day(f[1], tod)) {
            problem = "an RMC sentence without a time";
            return std::nullopt;
        }
        at_time(tod);
        // No position is stored for this time, but a fix that at_time() has just closed is still
        // handed on.
        if (f[2] != "A") {
            lost_ = true;
            return out;
        }
        fix x;
        // The date is checked for six digits here because digits() reads it unchecked below. It is
        // ddmmyy: "150624" is 15 June 2024.
        if (!angle(f[3], f[4], 2, 90, x.lat) || !angle(f[5], f[6], 3, 180, x.lon) ||
            !all_digits(f[9], 6)) {
            problem = "an RMC sentence with an unreadable position or date";
            return out;
        }
        // Two-digit years: NMEA 0183 has no century; this one is read as 20yy.
        const vexgeo::civil_time date{
            2000 + digits(f[9], 4), digits(f[9], 2), digits(f[9], 0), 0, 0, 0};
        int64_t midnight = 0;
        if (!vexgeo::civil_to_seconds(date, midnight)) {
            problem = "an RMC sentence with no valid date";
            return out;
        }
        x.t = double(midnight) + tod;
        lost_ = false;
        now_.rmc = x;
        // The GGA of this time came first, so nothing more has to be awaited. A GGA can be present
        // only if at_time() kept the epoch, so no older fix is pushed aside.
        if (now_.gga) {
            auto done = complete(now_);
            if (!out)
                out = done;
        }
        return out;
    }
    if (type == "GGA") {
        double tod = 0;
        if (f.size() < 10 || !time_of_day(f[1], tod)) {
            problem = "a GGA sentence without a time";
            return std::nullopt;
        }
        at_time(tod);
        now_.gga = true;
        int quality = 0, sats = 0;
        double alt = 0;
        // Empty or unreadable fields leave these values unset instead of turning them into zeros.
        if (integer(f[6], quality))
            now_.quality = quality;
        if (integer(f[7], sats))
            now_.satellites = sats;
        // A height is kept only with a quality above 0; an unreadable quality stays 0 and so drops
        // the height too.
        if (quality > 0 && number(f[9], alt))
            now_.alt = alt;
        if (now_.rmc) {
            auto done = complete(now_);
            if (!out)
                out = done;
        }
        return out;
    }
    if (type == "GSA") {
        int mode = 0;
        // GSA carries no time, so its mode holds for all following fixes until another GSA changes
        // it. Mode 1, no fix, is stored as 0, which makes complete() judge by the height instead.
        if (f.size() > 2 && integer(f[2], mode) && mode >= 1 && mode <= 3)
            mode_ = mode == 1 ? 0 : mode;
        return std::nullopt;
    }
    if (type == "GST") {
        double tod = 0, slat = 0, slon = 0, salt = 0;
        if (f.size() < 9 || !time_of_day(f[1], tod))
            return std::nullopt;
        // Kept with its time so that complete() can use it when the GST comes ahead of its fix.
        gst_tod_ = tod;
        // One horizontal figure from the latitude and longitude errors: 3 and 4 give 5. Both must
        // be readable.
        eph_ = number(f[6], slat) && number(f[7], slon) ? std::optional(std::hypot(slat, slon))
                                                        : std::nullopt;
        epv_ = number(f[8], salt) ? std::optional(salt) : std::nullopt;
        if (given_ && std::fmod(given_->t, 86400) == tod && (eph_ || epv_)) {
            given_->eph = eph_;
            given_->epv = epv_;
            return given_;
        }
        return std::nullopt;
    }
    return std::nullopt; // other sentences carry nothing a fix needs
}

// Starts a fresh epoch afterwards, so a second call gives nothing.
std::optional<fix> nmea_reader::flush() {
    auto out = complete(now_);
    now_ = epoch{};
    return out;
}

} // namespace vexmo

// SPDX-License-Identifier: MIT
#include "gpsd_json.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "gpx.h"

namespace vexmo {

namespace {

using json = nlohmann::json;

// A missing member, one of another type and a number that is not finite all come out empty, so
// callers need a single check.
std::optional<double> number_at(const json &o, const char *key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_number())
        return std::nullopt;
    const double v = it->get<double>();
    return std::isfinite(v) ? std::optional(v) : std::nullopt;
}

} // namespace

std::optional<fix> gpsd_reader::take(std::string_view line, std::string &problem) {
    problem.clear();
    // With exceptions switched off, bad text gives a discarded value instead of a throw.
    json o = json::parse(line, nullptr, false);
    if (o.is_discarded() || !o.is_object()) {
        problem = "a report that is no JSON object";
        return std::nullopt;
    }
    auto cls = o.find("class");
    if (cls == o.end() || !cls->is_string())
        return std::nullopt;
    if (*cls == "SKY") {
        // uSat wins over counting the satellites marked as used; a SKY report with neither leaves
        // the earlier count in place.
        if (auto used = number_at(o, "uSat"))
            satellites_ = int(*used);
        else if (auto sats = o.find("satellites"); sats != o.end() && sats->is_array()) {
            int n = 0;
            for (const auto &s : *sats)
                n += s.is_object() && s.value("used", false);
            satellites_ = n;
        }
        return std::nullopt;
    }
    if (*cls != "TPV")
        return std::nullopt;
    // A missing mode counts as 0, so it marks the fix as lost just as mode 1 does.
    const int mode = int(number_at(o, "mode").value_or(0));
    if (mode < 2) {
        lost_ = true;
        return std::nullopt;
    }
    fix f;
    f.mode = mode;
    auto lat = number_at(o, "lat"), lon = number_at(o, "lon");
    auto time = o.find("time");
    // The time is parsed last, straight into f.t, and only once the position is present and in
    // range.
    if (!lat || !lon || std::fabs(*lat) > 90 || std::fabs(*lon) > 180 || time == o.end() ||
        !time->is_string() || !vexgeo::parse_gpx_time(time->get<std::string>(), f.t)) {
        problem = "a TPV report without a readable time and place";
        return std::nullopt;
    }
    f.lat = *lat;
    f.lon = *lon;
    // gpsd 3.20 and later name the height above the ellipsoid and above sea level apart; GPX's
    // ele is the latter, which older gpsd gave as alt.
    f.alt = mode == 3 ? (number_at(o, "altMSL") ? number_at(o, "altMSL") : number_at(o, "alt"))
                      : std::nullopt;
    f.eph = number_at(o, "eph");
    f.epv = number_at(o, "epv");
    // Empty until a SKY report has given a count.
    f.satellites = satellites_;
    // Reached only by a complete fix, so an unreadable TPV leaves the lost state as it was.
    lost_ = false;
    return f;
}

} // namespace vexmo

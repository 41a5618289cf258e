// SPDX-License-Identifier: MIT
#include "instrument.h"

#include <cstdio>
#include <cstring>

#include "log_json.h"
#include "messages.h"
#include "thread_annotations.h"
#include "utc_time.h"

namespace vexmo {

namespace {

std::tm to_tm(const M17_time_rec &t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    return tm;
}

// mktime and localtime_r read the time zone into the C library's shared state each time (glibc
// when TZ is unset), under a lock of its own that the thread sanitizer cannot see: downloads on
// several threads take turns here so that their turns are visible.
tarvel::checked_mutex &zone_lock() {
    static tarvel::checked_mutex m;
    return m;
}

// Under the zone lock like the other readers of the C library's local time.
vexgeo::computer_zone computer_zone_locked() {
    tarvel::checked_lock hold(zone_lock());
    return vexgeo::computer_zone_now();
}

} // namespace

std::string iso_of(const M17_time_rec &t) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

M17_time_rec host_local_now() {
    tarvel::checked_lock hold(zone_lock());
    // By the offset that the download records with it, which on Windows may come from the zone
    // TZ names rather than from the C library.
    const vexgeo::civil_time t = vexgeo::computer_local_time(int64_t(std::time(nullptr)));
    return {t.year, t.month, t.day, t.hour, t.minute, t.second};
}

int64_t clock_offset_s(const M17_time_rec &instrument, const M17_time_rec &host) {
    tarvel::checked_lock hold(zone_lock());
    std::tm a = to_tm(instrument), b = to_tm(host);
    return int64_t(std::difftime(std::mktime(&a), std::mktime(&b)));
}

std::string utc_now_iso() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    gmtime_s(&tm, &now);
#else
    gmtime_r(&now, &tm);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

bool parse_civil_time(const std::string &text, M17_time_rec &out) {
    M17_time_rec t{};
    char sep = 0;
    int used = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%n", &t.year, &t.month, &t.day, &sep,
                    &t.hour, &t.minute, &t.second, &used) != 7 ||
        size_t(used) != text.size() || (sep != ' ' && sep != 'T'))
        return false;
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
    if (t.year < 2000 || t.year > 2099 || t.month < 1 || t.month > 12 || t.day < 1 ||
        t.day > days[t.month - 1] || (t.month == 2 && t.day == 29 && !leap) || t.hour > 23 ||
        t.minute > 59 || t.second > 59 || t.hour < 0 || t.minute < 0 || t.second < 0)
        return false;
    out = t;
    return true;
}

std::string read_firmware(int32_t handle, int32_t *result) {
    char text[M17_FW_VERSION_SIZE + 1] = {};
    *result = logged("read firmware version", vexmo_get_fw_version(handle, text));
    return *result == 0 ? std::string(text) : std::string();
}

nlohmann::json describe_instrument(int32_t handle, const std::string &serial,
                                   const std::string &conn) {
    nlohmann::json j = {{log_member::serial, serial}, {log_member::link, conn}};
    int32_t r = 0;
    std::string fw = read_firmware(handle, &r);
    if (r == 0)
        j[log_member::firmware] = fw;
    uint8_t rev[M17_MODEL_REV_SIZE] = {};
    if (logged("read model revision", M17_get_model_rev(handle, rev, 1)) == 0)
        j[log_member::model_revision] = uint32_t(rev[0]) | uint32_t(rev[1]) << 8 |
                                        uint32_t(rev[2]) << 16 | uint32_t(rev[3]) << 24;
    M17_time_rec t{};
    const bool clock_read = logged("read clock", vexmo_get_time(handle, &t)) == 0;
    // The zone with the computer's clock: what turns the instrument's times into UTC later.
    const M17_time_rec host = host_local_now();
    const vexgeo::computer_zone zone = computer_zone_locked();
    if (clock_read) {
        j[log_member::clock] = iso_of(t);
        j[log_member::clock_offset_s] = clock_offset_s(t, host);
    }
    j[log_member::computer_utc_offset_s] = zone.utc_offset_s;
    j[log_member::computer_time_zone] =
        zone.name.empty() ? nlohmann::json(nullptr) : nlohmann::json(zone.name);
    return j;
}

} // namespace vexmo

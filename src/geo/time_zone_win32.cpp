// SPDX-License-Identifier: MIT
// Windows builds carry no zone database: only a fixed offset converts times, and the computer's
// zone is named by Windows' own zone name.
#include <windows.h>

#include <cstdlib>

#include "time_zone.h"

namespace vexgeo {

struct zone_rules {};

namespace {

std::string utf8(std::wstring_view w) {
    if (w.empty())
        return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

template <size_t n> std::wstring_view up_to_nul(const wchar_t (&text)[n]) {
    const std::wstring_view all(text, n);
    return all.substr(0, all.find(L'\0'));
}

} // namespace

std::shared_ptr<const zone_rules> find_zone(std::string_view, std::string &problem) {
    problem = "this Windows build has no time zone database; give the offset with --utc-offset "
              "+HH:MM or -HH:MM";
    return nullptr;
}

std::optional<int32_t> offset_for_local(const zone_rules &, int64_t) { return std::nullopt; }

bool zone_database_available() { return false; }

std::string computer_zone_name() {
    // With TZ set the C library's local time follows it, not the zone of Windows' settings.
    if (const char *tz = std::getenv("TZ"); tz && *tz)
        return {};
    // The key name ("W. Europe Standard Time") is the same in every language of Windows.
    DYNAMIC_TIME_ZONE_INFORMATION dynamic{};
    if (GetDynamicTimeZoneInformation(&dynamic) != TIME_ZONE_ID_INVALID) {
        std::string name = utf8(up_to_nul(dynamic.TimeZoneKeyName));
        if (!name.empty())
            return name;
    }
    TIME_ZONE_INFORMATION info{};
    if (GetTimeZoneInformation(&info) != TIME_ZONE_ID_INVALID)
        return utf8(up_to_nul(info.StandardName));
    return {};
}

} // namespace vexgeo

// SPDX-License-Identifier: MIT
// Zones from the zone files installed with the program (share\zoneinfo beside its bin folder,
// copied from the build machine's database), read by tzif.h; the computer's zone is the one
// standing for Windows' own (windows_zones.h), or TZ's when it names one.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "time_zone.h"
#include "tzif.h"
#include "windows_zones.h"

namespace vexgeo {

struct zone_rules {
    std::shared_ptr<const tzif_zone> zone;
};

namespace {

// The largest zone files are a few KiB.
constexpr DWORD most_bytes = 1 << 20;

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

// <the folder of the module holding this code>\..\share\zoneinfo\, "" when unknown: the
// program and its DLL sit side by side in bin\ (the test programs too, in the build tree).
std::wstring zone_folder() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&zone_folder), &self))
        return {};
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(self, path.data(), DWORD(path.size()));
        if (n == 0)
            return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    for (int up = 0; up < 2; ++up) {
        const size_t at = path.find_last_of(L"\\/");
        if (at == path.npos)
            return {};
        path.resize(at);
    }
    return path + L"\\share\\zoneinfo\\";
}

const std::wstring &folder() {
    static const std::wstring f = zone_folder();
    return f;
}

// Whether part of a path names one of Windows' devices in any folder ("COM1", "nul").
bool device_name(std::string_view part) {
    std::string upper;
    for (const char c : part)
        upper += c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL")
        return true;
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
           upper[3] >= '0' && upper[3] <= '9';
}

// A name of the database as a path below the folder: letters and digits of ASCII, '/', '_', '-',
// '+' only (no '.', ':' or '\\'), and no part a device, so that no name reaches outside the
// folder or opens a port.
bool safe_name(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.back() == '/' || name.find("//") != name.npos)
        return false;
    for (const char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '/' || c == '_' || c == '-' || c == '+'))
            return false;
    for (size_t at = 0; at <= name.size();) {
        const size_t end = std::min(name.find('/', at), name.size());
        if (device_name(name.substr(at, end - at)))
            return false;
        at = end + 1;
    }
    return true;
}

// The bytes of the zone file called name; false when there is none (or it is too large).
bool read_zone_file(std::string_view name, std::string &bytes) {
    if (!safe_name(name) || folder().empty())
        return false;
    std::wstring path = folder();
    for (const char c : name)
        path += c == '/' ? L'\\' : wchar_t(c);
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool ok = false;
    LARGE_INTEGER size{};
    if (GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &size) && size.QuadPart >= 0 &&
        size.QuadPart <= most_bytes) {
        bytes.assign(size_t(size.QuadPart), '\0');
        DWORD got = 0;
        ok = ReadFile(h, bytes.data(), DWORD(bytes.size()), &got, nullptr) && got == bytes.size();
    }
    CloseHandle(h);
    return ok;
}

std::shared_ptr<const tzif_zone> load_zone(std::string_view name, std::string &problem) {
    std::string bytes;
    if (!read_zone_file(name, bytes)) {
        problem = "no such zone in the time zone database";
        return nullptr;
    }
    std::string why;
    auto zone = read_tzif(bytes, why);
    if (!zone)
        problem = "the time zone database's file for it cannot be read (" + why + ")";
    return zone;
}

bool names_zone_file(std::string_view name) {
    std::string bytes;
    return read_zone_file(name, bytes) && looks_like_tzif(bytes);
}

// The zone TZ names, "" when it is unset or no zone (a rule such as "CET-1CEST").
std::string zone_of_tz() {
    const char *tz = std::getenv("TZ");
    if (!tz || !*tz)
        return {};
    const std::string_view name = zone_name_in(tz, false);
    return names_zone_file(name) ? std::string(name) : std::string();
}

} // namespace

std::shared_ptr<const zone_rules> find_zone(std::string_view name, std::string &problem) {
    if (!zone_database_available()) {
        problem = "the time zone database installed with the program is missing (" +
                  utf8(folder()) + "); give the offset with --utc-offset +HH:MM or -HH:MM";
        return nullptr;
    }
    auto zone = load_zone(name, problem);
    return zone ? std::make_shared<const zone_rules>(zone_rules{std::move(zone)}) : nullptr;
}

std::optional<int32_t> offset_for_local(const zone_rules &zone, int64_t local_seconds) {
    return tzif_offset_for_local(*zone.zone, local_seconds);
}

bool zone_database_available() {
    static const bool found = [] {
        const DWORD a =
            folder().empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(folder().c_str());
        return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
    }();
    return found;
}

std::string computer_zone_name() {
    // TZ set: the C library follows it, so the zone is the one it names, if any.
    if (const char *tz = std::getenv("TZ"); tz && *tz)
        return zone_of_tz();
    // The key name ("W. Europe Standard Time") is the same in every language of Windows.
    std::string name;
    DYNAMIC_TIME_ZONE_INFORMATION dynamic{};
    if (GetDynamicTimeZoneInformation(&dynamic) != TIME_ZONE_ID_INVALID)
        name = utf8(up_to_nul(dynamic.TimeZoneKeyName));
    TIME_ZONE_INFORMATION info{};
    if (name.empty() && GetTimeZoneInformation(&info) != TIME_ZONE_ID_INVALID)
        name = utf8(up_to_nul(info.StandardName));
    // The database's zone for it, so that Windows and Linux read a folder's times alike.
    const std::string_view database = database_zone_of_windows_zone(name);
    if (!database.empty() && names_zone_file(database))
        return std::string(database);
    return name;
}

int32_t computer_offset_at(int64_t now) {
    // The C library reads "Europe/Berlin" in TZ as a rule (it gives UTC): the zone answers.
    if (const std::string zone = zone_of_tz(); !zone.empty()) {
        std::string ignored;
        if (const auto z = load_zone(zone, ignored))
            return tzif_offset_at(*z, now);
    }
    const std::time_t at = std::time_t(now);
    std::tm tm{};
    int64_t local = 0;
    // A local time that cannot be read (never seen in practice) is taken as UTC.
    if (localtime_s(&tm, &at) != 0 ||
        !civil_to_seconds(
            {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec},
            local))
        return 0;
    return int32_t(local - now);
}

} // namespace vexgeo

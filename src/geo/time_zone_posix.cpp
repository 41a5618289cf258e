// SPDX-License-Identifier: MIT
// Zones from the date library's tz, which reads the system's database (/usr/share/zoneinfo).
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "date/tz.h"
#include "posix_rule.h"
#include "time_zone.h"

namespace vexgeo {

struct zone_rules {
    const date::time_zone *zone; // the database lives as long as the program
    // The rule a zone's file gives for times after its last change ("CET-1CEST,M3.5.0,M10.5.0/3"):
    // the library answers there with the last period alone, standard time for ever (2038 on).
    std::shared_ptr<const posix_rule> after_last_change;
};

namespace {

constexpr std::string_view zone_folder = "/usr/share/zoneinfo/";

// The footer of a TZif file of version 2 or later: the text between its last two line feeds.
std::shared_ptr<const posix_rule> footer_rule(const std::string &zone_name) {
    std::ifstream in(std::string(zone_folder) + zone_name, std::ios::binary);
    std::string bytes;
    constexpr size_t most = 1 << 20; // the largest zone files are a few KiB
    for (std::istreambuf_iterator<char> it(in), end; it != end && bytes.size() <= most; ++it)
        bytes += *it;
    if (bytes.size() > most || bytes.size() < 7 || bytes.compare(0, 4, "TZif") != 0 ||
        bytes[4] < '2' || bytes.back() != '\n')
        return nullptr;
    const size_t start = bytes.rfind('\n', bytes.size() - 2);
    const std::string footer = bytes.substr(start + 1, bytes.size() - start - 2);
    // Empty, or a rule this library cannot read: the database's answer stands.
    return footer.empty() ? nullptr : read_posix_rule(footer);
}

// Whether name is a zone of the database, by its file alone (a TZif file under the folder): the
// whole database would cost a stat of each of its hundreds of files, and every command that
// records the computer's zone would pay it.
bool names_zone_file(std::string_view name) {
    if (name.empty() || name.starts_with('/') || name.find("..") != name.npos)
        return false;
    const std::string path = std::string(zone_folder) + std::string(name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    char magic[4] = {};
    const bool zone = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                      ::read(fd, magic, sizeof magic) == ssize_t(sizeof magic) &&
                      std::string_view(magic, sizeof magic) == "TZif";
    ::close(fd);
    return zone;
}

// Why a call into the library failed: its exceptions never leave this file.
std::string failure_text(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception &x) {
        return x.what();
    } catch (...) {
        return "unknown failure";
    }
}

} // namespace

std::shared_ptr<const zone_rules> find_zone(std::string_view name, std::string &problem) {
    try {
        // The whole database is read on the first call; a failure there is no unknown name.
        date::get_tzdb();
    } catch (...) {
        problem = "the time zone database could not be read (" +
                  failure_text(std::current_exception()) + ")";
        return nullptr;
    }
    try {
        const date::time_zone *zone = date::locate_zone(name);
        return std::make_shared<const zone_rules>(
            zone_rules{zone, footer_rule(std::string(zone->name()))});
    } catch (...) {
        problem = "no such zone in the time zone database";
        return nullptr;
    }
}

std::optional<int32_t> offset_for_local(const zone_rules &zone, int64_t local_seconds) {
    try {
        // first is the only period, the earlier of two, or the one before a gap.
        const date::local_seconds local{std::chrono::seconds{local_seconds}};
        const date::local_info info = zone.zone->get_info(local);
        const bool open_ended = info.result == date::local_info::unique &&
                                info.first.end > date::sys_days{date::year{9999} / 12 / 31};
        if (open_ended && zone.after_last_change)
            return posix_rule_offset_for_local(*zone.after_last_change, local_seconds);
        return int32_t(info.first.offset.count());
    } catch (...) {
        return std::nullopt;
    }
}

bool zone_database_available() { return true; }

int32_t computer_offset_at(int64_t now) {
    const std::time_t at = std::time_t(now);
    std::tm tm{};
    int64_t local = 0;
    // A local time that cannot be read (never seen in practice) is taken as UTC.
    if (localtime_r(&at, &tm) == nullptr ||
        !civil_to_seconds(
            {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec},
            local))
        return 0;
    return int32_t(local - now);
}

std::string computer_zone_name() {
    std::string text;
    bool link = false;
    if (const char *tz = std::getenv("TZ")) {
        text = tz;
    } else {
        // As the C library finds the system's zone: /etc/localtime, a link into the database,
        // or where it is a copy, the name Debian keeps beside it.
        char target[4096];
        const ssize_t n = ::readlink("/etc/localtime", target, sizeof target - 1);
        if (n > 0) {
            text.assign(target, size_t(n));
            link = true;
        } else {
            std::ifstream in("/etc/timezone");
            std::getline(in, text);
        }
    }
    const std::string_view name = zone_name_in(text, link);
    // A rule such as "CET-1CEST" is no zone: the system's zone is not the one in use then.
    return names_zone_file(name) ? std::string(name) : std::string();
}

} // namespace vexgeo

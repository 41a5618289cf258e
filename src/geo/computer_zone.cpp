// SPDX-License-Identifier: MIT
// The computer's zone and its offset now, as the C library's local time has it: the same local
// time the clock offset of a download is measured against.
#include <cctype>
#include <ctime>

#include "time_zone.h"
#include "utc_time.h"

namespace vexgeo {

std::string_view zone_name_in(std::string_view text, bool link_target) {
    // The C library reads TZ=":Europe/Berlin", and a file of the database by its path.
    if (!link_target && text.starts_with(':'))
        text.remove_prefix(1);
    if (link_target || text.starts_with('/')) {
        // A link may be relative ("../usr/share/zoneinfo/Europe/Berlin").
        constexpr std::string_view folder = "zoneinfo/";
        const size_t at = text.find(folder);
        if (at == text.npos || (at > 0 && text[at - 1] != '/'))
            return {};
        text.remove_prefix(at + folder.size());
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

computer_zone computer_zone_now() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    const bool read = localtime_s(&tm, &now) == 0;
#else
    const bool read = localtime_r(&now, &tm) != nullptr;
#endif
    int64_t local = 0;
    const bool civil = read && civil_to_seconds({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                                 tm.tm_hour, tm.tm_min, tm.tm_sec},
                                                local);
    // A local time that cannot be read (never seen in practice) is taken as UTC.
    return {computer_zone_name(), civil ? int32_t(local - int64_t(now)) : 0};
}

} // namespace vexgeo

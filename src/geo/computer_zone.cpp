// SPDX-License-Identifier: MIT
// The computer's zone and its offset now: the same local time the clock offset of a download is
// measured against.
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
    return {computer_zone_name(), computer_offset_at(int64_t(std::time(nullptr)))};
}

civil_time computer_local_time(int64_t now) {
    return seconds_to_civil(now + computer_offset_at(now));
}

} // namespace vexgeo

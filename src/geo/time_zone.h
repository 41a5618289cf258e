// SPDX-License-Identifier: MIT
// The zone database behind utc_converter, one implementation per platform (time_zone_posix.cpp
// on the date library's tz over the system's database, time_zone_win32.cpp on the zone files
// installed with the program, read by tzif.h). Nothing here throws.
#ifndef VEXGEO_TIME_ZONE_H
#define VEXGEO_TIME_ZONE_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "utc_time.h"

namespace vexgeo {

// The zone called name, or nullptr with why in problem (the name is not repeated there).
std::shared_ptr<const zone_rules> find_zone(std::string_view name, std::string &problem);
// The UTC offset to read a local time (seconds since the epoch, years 1 to 9999) with: the one in
// force when it occurs once, the earlier instant's when it occurs twice, the one before the
// change when it does not occur. Nothing when the database cannot say.
std::optional<int32_t> offset_for_local(const zone_rules &zone, int64_t local_seconds);
// The computer's zone name as computer_zone_now() describes it, "" when none.
std::string computer_zone_name();
// The computer's UTC offset at now (seconds since the epoch), as its local time has it.
int32_t computer_offset_at(int64_t now);
// The name a zone is given by in text: TZ's value (":Europe/Berlin", "/usr/share/zoneinfo/
// Europe/Berlin", "Europe/Berlin"), or with link_target the target of /etc/localtime, possibly
// relative; trailing white space dropped. Only what follows "zoneinfo/" in a path; "" for a path
// with none. Whether the name is a zone is not looked at.
std::string_view zone_name_in(std::string_view text, bool link_target);

} // namespace vexgeo

#endif

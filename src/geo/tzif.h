// SPDX-License-Identifier: MIT
// A zone read from a compiled zone file (TZif, version 2 or later): its transitions and the rule
// in its footer for the times after them. Pure code: the Windows builds read the zone files
// installed with the program through it. Nothing here throws.
#ifndef VEXGEO_TZIF_H
#define VEXGEO_TZIF_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vexgeo {

struct tzif_zone;

// The zone in bytes (a whole file), or nullptr with why in problem.
std::shared_ptr<const tzif_zone> read_tzif(std::string_view bytes, std::string &problem);
// Whether bytes start as a zone file does.
bool looks_like_tzif(std::string_view bytes);
// The UTC offset in force at utc_seconds.
int32_t tzif_offset_at(const tzif_zone &zone, int64_t utc_seconds);
// The UTC offset to read a local time with, as offset_for_local has it: the one in force when
// it occurs once, the earlier instant's when it occurs twice, the one before the change when it
// does not occur.
int32_t tzif_offset_for_local(const tzif_zone &zone, int64_t local_seconds);

} // namespace vexgeo

#endif

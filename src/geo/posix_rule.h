// SPDX-License-Identifier: MIT
// A rule of the form TZ takes ("CET-1CEST,M3.5.0,M10.5.0/3"), as zone files give it for the
// times after their last change; read by the date library's ptz.h, whose definitions may be
// compiled into one file only. Nothing here throws.
#ifndef VEXGEO_POSIX_RULE_H
#define VEXGEO_POSIX_RULE_H

#include <cstdint>
#include <memory>
#include <string_view>

namespace vexgeo {

struct posix_rule;

// The rule in text, nullptr when it cannot be read.
std::shared_ptr<const posix_rule> read_posix_rule(std::string_view text);
// The UTC offset in force at utc_seconds.
int32_t posix_rule_offset_at(const posix_rule &rule, int64_t utc_seconds);
// The UTC offset to read a local time with: the one in force, the earlier instant's when it
// occurs twice, the one before the change when it does not occur.
int32_t posix_rule_offset_for_local(const posix_rule &rule, int64_t local_seconds);

} // namespace vexgeo

#endif

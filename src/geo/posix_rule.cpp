// SPDX-License-Identifier: MIT
#include "posix_rule.h"

#include <chrono>
#include <string>

#include "date/tz.h"
// ptz.h names hh_mm_ss unqualified under both "using namespace date" and "using namespace
// std::chrono", which C++20 makes ambiguous: a name in its own namespace is found first.
namespace Posix {
template <class Duration> using hh_mm_ss = date::hh_mm_ss<Duration>;
}
#include "date/ptz.h"

namespace vexgeo {

struct posix_rule {
    Posix::time_zone zone;
};

std::shared_ptr<const posix_rule> read_posix_rule(std::string_view text) {
    try {
        return std::make_shared<const posix_rule>(posix_rule{Posix::time_zone(std::string(text))});
    } catch (...) {
        return nullptr;
    }
}

int32_t posix_rule_offset_at(const posix_rule &rule, int64_t utc_seconds) {
    const date::sys_seconds at{std::chrono::seconds{utc_seconds}};
    return int32_t(rule.zone.get_info(at).offset.count());
}

int32_t posix_rule_offset_for_local(const posix_rule &rule, int64_t local_seconds) {
    // first is the only period, the earlier of two, or the one before a gap.
    const date::local_seconds at{std::chrono::seconds{local_seconds}};
    return int32_t(rule.zone.get_info(at).first.offset.count());
}

} // namespace vexgeo

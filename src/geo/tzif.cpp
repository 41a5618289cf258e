// SPDX-License-Identifier: MIT
#include "tzif.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "posix_rule.h"

namespace vexgeo {

struct tzif_zone {
    // Period 0 runs from the beginning of time, period i > 0 from starts[i - 1] on.
    std::vector<int64_t> starts;
    std::vector<int32_t> offsets;
    std::shared_ptr<const posix_rule> after_last; // the footer's rule, from the last start on
};

namespace {

constexpr size_t header_size = 44;
// Offsets a zone file may hold (RFC 8536 allows -25:59:59 to +25:59:59).
constexpr int32_t max_offset_s = 26 * 3600 - 1;

uint32_t be32(std::string_view b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
           uint32_t(uint8_t(b[at + 2])) << 8 | uint32_t(uint8_t(b[at + 3]));
}

int64_t be64(std::string_view b, size_t at) {
    return int64_t(uint64_t(be32(b, at)) << 32 | be32(b, at + 4));
}

struct counts {
    uint64_t isut, isstd, leap, time, type, chars;
};

counts counts_at(std::string_view b, size_t at) {
    return {be32(b, at + 20), be32(b, at + 24), be32(b, at + 28),
            be32(b, at + 32), be32(b, at + 36), be32(b, at + 40)};
}

uint64_t block_size(const counts &c, uint64_t time_size) {
    return c.time * time_size + c.time + c.type * 6 + c.chars + c.leap * (time_size + 4) + c.isstd +
           c.isut;
}

// The period whose start is the last at or before utc_seconds.
size_t period_at(const tzif_zone &z, int64_t utc_seconds) {
    return size_t(std::upper_bound(z.starts.begin(), z.starts.end(), utc_seconds) -
                  z.starts.begin());
}

} // namespace

bool looks_like_tzif(std::string_view bytes) {
    return bytes.size() >= header_size && bytes.substr(0, 4) == "TZif";
}

std::shared_ptr<const tzif_zone> read_tzif(std::string_view b, std::string &problem) {
    if (!looks_like_tzif(b)) {
        problem = "not a zone file";
        return nullptr;
    }
    if (b[4] < '2') {
        problem = "a zone file of version 1, which holds no times past 2037";
        return nullptr;
    }
    // Each count is below 2^32, so no size computed here overflows.
    const counts v1 = counts_at(b, 0);
    const uint64_t second = header_size + block_size(v1, 4);
    if (second + header_size > b.size() || b.substr(second, 4) != "TZif") {
        problem = "a zone file cut short";
        return nullptr;
    }
    const counts c = counts_at(b, second);
    const size_t data = second + header_size;
    if (data + block_size(c, 8) > b.size()) {
        problem = "a zone file cut short";
        return nullptr;
    }
    if (c.type == 0 || c.type > 256 || c.chars == 0 || (c.isstd != 0 && c.isstd != c.type) ||
        (c.isut != 0 && c.isut != c.type)) {
        problem = "a zone file whose counts do not agree";
        return nullptr;
    }
    if (c.leap != 0) {
        problem = "a zone file counting leap seconds";
        return nullptr;
    }
    auto z = std::make_shared<tzif_zone>();
    const size_t types_at = data + c.time * 9;
    std::vector<int32_t> type_offsets;
    for (size_t i = 0; i < c.type; ++i) {
        const int32_t off = int32_t(be32(b, types_at + i * 6));
        if (off < -max_offset_s || off > max_offset_s || uint8_t(b[types_at + i * 6 + 4]) > 1 ||
            uint8_t(b[types_at + i * 6 + 5]) >= c.chars) {
            problem = "a zone file with a local time type out of range";
            return nullptr;
        }
        type_offsets.push_back(off);
    }
    // Before the first transition the first type is in force.
    z->offsets.push_back(type_offsets[0]);
    for (size_t i = 0; i < c.time; ++i) {
        const int64_t at = be64(b, data + i * 8);
        const uint8_t type = uint8_t(b[data + c.time * 8 + i]);
        if (type >= c.type || (!z->starts.empty() && at <= z->starts.back())) {
            problem = "a zone file whose transitions are out of order or of no type";
            return nullptr;
        }
        z->starts.push_back(at);
        z->offsets.push_back(type_offsets[type]);
    }
    // The footer: the rule between two line feeds right after the data.
    const size_t footer = data + block_size(c, 8);
    const size_t end = b.find('\n', footer + 1);
    if (footer >= b.size() || b[footer] != '\n' || end == b.npos) {
        problem = "a zone file without its closing rule";
        return nullptr;
    }
    // A rule the reader cannot take (a change at a negative hour, "M3.5.0/-1") leaves the last
    // type in force, as the date library's zones on Linux have it.
    if (end > footer + 1)
        z->after_last = read_posix_rule(b.substr(footer + 1, end - footer - 1));
    return z;
}

int32_t tzif_offset_at(const tzif_zone &z, int64_t utc_seconds) {
    const size_t p = period_at(z, utc_seconds);
    if (p == z.starts.size() && z.after_last)
        return posix_rule_offset_at(*z.after_last, utc_seconds);
    return z.offsets[p];
}

int32_t tzif_offset_for_local(const tzif_zone &z, int64_t local) {
    // Only the periods within a day and more either side can hold the local time.
    constexpr int64_t reach = 2 * 86400;
    const size_t first = period_at(z, local - reach), last = period_at(z, local + reach);
    std::optional<size_t> found;
    bool twice = false;
    for (size_t p = first; p <= last; ++p) {
        const int64_t utc = local - z.offsets[p];
        const bool after_start = p == 0 || utc >= z.starts[p - 1];
        const bool before_end = p == z.starts.size() || utc < z.starts[p];
        if (after_start && before_end) {
            twice = found.has_value();
            if (!found)
                found = p;
        } else if (p > 0 && !found && !after_start && local >= z.starts[p - 1] + z.offsets[p - 1]) {
            // Skipped over by the change to period p: read with the offset before it.
            return z.offsets[p - 1];
        }
    }
    if (!found)
        return z.offsets[last];
    // After the last transition the footer's rule has its own changes to make.
    if (*found == z.starts.size() && !twice && z.after_last)
        return posix_rule_offset_for_local(*z.after_last, local);
    return z.offsets[*found];
}

} // namespace vexgeo

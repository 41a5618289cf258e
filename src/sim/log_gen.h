// SPDX-License-Identifier: MIT
// Makes a measurement log from a seed: the same seed always gives the same bytes.
#ifndef VEXSIM_LOG_GEN_H
#define VEXSIM_LOG_GEN_H

#include <cstdint>
#include <optional>
#include <vector>

#include "record_layout.h"
#include "sim_log.h"

namespace vexsim {

inline constexpr int default_entries = 40;

struct generated_log {
    sim_log log;
    // What was written into each entry's record file (none for entries with value 0).
    std::vector<std::optional<record_fields>> records;
};

// entries < 0 picks default_entries. The first entries cover every record variant (unit flags,
// series lengths 0/1/5/6/7/480, types 0 and 3, empty, negative and 0xFFFFFFFF values, notes);
// a log shorter than that covers only part of them. The entries after them add a series of 479
// points, a run of holes, falling and thrice-taken values, and in a log of at least 140 entries
// a run of holes longer than an entry-list slice. Lead values are unrelated to the entries: in
// turn any number, another entry's value, a negative number and 0.
generated_log generate_log(uint64_t seed, int entries = -1);

// Number of entries that the variant set needs.
int coverage_entries();

// The record file of a reading taken while the instrument runs, from the seed and the reading's
// number: stamped with when, its lead value unrelated to value (at times another value of the
// table), the first readings of a run covering every record kind in turn.
std::vector<uint8_t> make_reading(uint64_t seed, uint64_t number, const civil_time &when,
                                  uint32_t value, const std::vector<log_entry> &table);

} // namespace vexsim

#endif

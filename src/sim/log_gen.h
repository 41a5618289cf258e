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
// a log shorter than that covers only part of them.
generated_log generate_log(uint64_t seed, int entries = -1);

// Number of entries that the variant set needs.
int coverage_entries();

} // namespace vexsim

#endif

// SPDX-License-Identifier: MIT
#include "log_table.h"

#include "console.h"
#include "vexmoint.h"

namespace vexmo {

namespace {
// Reads the instrument's log table in one pass: the entry count comes from the parameter block,
// the entries follow slice by slice into a buffer, and the buffer is then turned into rows. The
// first command that fails ends the read with its result and a text naming the step.
constexpr uint32_t table_slots = 65536;
}

int32_t read_entry_table(session &s, int wait_s, std::vector<vexrec::entry_row> &rows,
                         std::string &what_failed) {
    // Zeroed: a block answered short then reads as an empty log.
    M21_param_block params{};
    int32_t r = s.run([&](int32_t h) { return logged("read parameters", vexmo_get_params(h, &params, 1)); },
                      wait_s);
    if (r != 0) {
        what_failed = "reading the parameter block";
        return r;
    }
    const uint8_t *p = params.bytes + M21_PARAM_ENTRY_COUNT_OFFSET;
    // Lowest byte first: 10 27 00 00 gives 10000 entries.
    uint32_t count = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    if (count > table_slots) {
        note("the instrument reports " + std::to_string(count) + " log entries; its table holds " +
             std::to_string(table_slots) + ", so only those are read");
        count = table_slots;
    }
    // One slice more than count, so that a last slice running past count still lands inside the
    // buffer.
    std::vector<log_entry> table(count + M21_LOG_ENTRIES_PER_SLICE);
    for (uint32_t first = 0; first < count; first += M21_LOG_ENTRIES_PER_SLICE) {
        r = s.run([&](int32_t h) {
            return logged("read log entries from " + std::to_string(first),
                          vexmo_get_meas_log_entry_list(h, int32_t(first), &table[first], 1));
        }, wait_s);
        if (r != 0) {
            what_failed = "reading log entries from index " + std::to_string(first);
            return r;
        }
    }
    // Touched only after every slice has arrived, so a failed read leaves the caller's rows as
    // they were.
    rows.clear();
    rows.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        rows.push_back({int32_t(i), uint32_t(table[i].value), table[i].flags});
    return 0;
}

} // namespace vexmo

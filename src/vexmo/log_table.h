// SPDX-License-Identifier: MIT
// The instrument's log entry table, read the way every command that needs it reads it.
#ifndef VEXMO_LOG_TABLE_H
#define VEXMO_LOG_TABLE_H

#include <cstdint>
#include <string>
#include <vector>

#include "record_csv.h"
#include "session.h"

namespace vexmo {

// The entry count from the parameter block, then the table in slices. 0 with rows filled, or
// the failing command's result with what_failed naming it. Every slice answers the same size
// and no answer names its slice, so a slice read after an answer of this command went missing
// is read again once the late answers had time to come and go, until two readings agree.
int32_t read_entry_table(session &s, int wait_s, std::vector<vexrec::entry_row> &rows,
                         std::string &what_failed);

// The slice of entries from index first on, for a look past the count that the parameter block
// reports: those that hold a record go to holding. 0, or the command's result.
int32_t read_entries_from(session &s, uint32_t first, std::vector<vexrec::entry_row> &holding);

} // namespace vexmo

#endif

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
// the failing command's result with what_failed naming it.
int32_t read_entry_table(session &s, int wait_s, std::vector<vexrec::entry_row> &rows,
                         std::string &what_failed);

} // namespace vexmo

#endif

// SPDX-License-Identifier: MIT
// The instrument's log entry table, read the way every command that needs it reads it.
#ifndef VEXMO_LOG_TABLE_H
#define VEXMO_LOG_TABLE_H

#include <cstdint>
#include <functional>
#include <functional>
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

// Told after each slice read: done of total slices.
using slices_read_fn = std::function<void(uint32_t done, uint32_t total)>;

// Every slot of the table, whatever count the parameter block reports, for a command that must
// see every record the instrument holds before it erases them: count receives the reported
// count (bounded to the table) and holding the entries that hold a record, in index order. The
// slices are read as read_entry_table reads them, and shown (when set) is told after each; a
// slice refused or unanswered anywhere fails the whole. 0, or the failing command's result with
// what_failed naming it.
int32_t read_whole_entry_table(session &s, uint32_t &count, std::vector<vexrec::entry_row> &holding,
                               std::string &what_failed, const slices_read_fn &shown = {});

} // namespace vexmo

#endif

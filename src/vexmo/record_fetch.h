// SPDX-License-Identifier: MIT
// One record file fetched from the instrument, checked against late answers and its entry.
#ifndef VEXMO_RECORD_FETCH_H
#define VEXMO_RECORD_FETCH_H

#include <cstdint>
#include <vector>

#include "record_csv.h"
#include "record_reader.h"
#include "session.h"

namespace vexmo {

// A reader for the session's link, its reads sized from the baud rate the connection names, or,
// where it names none, from the measured rate of the link's first answers.
record_reader reader_for(session &s);

// The reads of file on the session's connection now, each in the -v log.
file_read_fn file_reader(session &s, const std::string &file);

// A record begins with the value of its entry: one that does not was read for another entry.
bool leads_with(const std::vector<uint8_t> &record, uint32_t value);

// Reads entry's record into bytes (the record size) through reader on the session's current
// connection, without connecting again. True when whole and leading with the entry's value;
// else failure says why.
bool fetch_record(session &s, record_reader &reader, const vexrec::entry_row &entry,
                  std::vector<uint8_t> &bytes, read_failure &failure);

} // namespace vexmo

#endif

// SPDX-License-Identifier: MIT
// One record file fetched from the instrument, checked against late answers.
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

// Reads entry's record into bytes (the record size) through reader on the session's current
// connection, without connecting again. True when whole; else failure says why.
bool fetch_record(session &s, record_reader &reader, const vexrec::entry_row &entry,
                  std::vector<uint8_t> &bytes, read_failure &failure);

} // namespace vexmo

#endif

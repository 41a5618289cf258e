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

// How a fetch meets a lost link, and what it moved.
struct fetch_link {
    // Below 0: a lost link ends the fetch. Else the session connects again, waiting up to this
    // many seconds for the same instrument, and the read goes on from the byte it stopped at.
    int32_t reconnect_wait_s = -1;
    int64_t moved = 0;      // bytes the instrument delivered, added to by every fetch
    bool link_gone = false; // set when the link was lost and did not come back
};

// Reads entry's record into bytes (the record size) through reader on the session's
// connection. True when whole; else failure says why. Without link, a lost link ends it.
bool fetch_record(session &s, record_reader &reader, const vexrec::entry_row &entry,
                  std::vector<uint8_t> &bytes, read_failure &failure, fetch_link *link = nullptr);

} // namespace vexmo

#endif

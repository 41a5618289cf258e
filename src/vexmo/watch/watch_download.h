// SPDX-License-Identifier: MIT
// One download of vexmo watch, on a thread of its own: connect, read the serial number, download
// into the working directory's folder of that name with its own progress line and messages.
#ifndef VEXMO_WATCH_DOWNLOAD_H
#define VEXMO_WATCH_DOWNLOAD_H

#include <cstdint>
#include <string>

#include "watch_board.h"

namespace vexmo {

struct watch_outcome {
    bool connected = false;      // false: nothing was downloaded; the cause is in cause
    std::string cause;           // why the connection failed
    std::string serial;          // empty until read
    std::string folder;          // where the records went
    int32_t result = 1;          // a VEXMOLOG_* result once connected
    int64_t done = 0, total = 0; // records in the folder, of the instrument's, at the end
};

// Downloads the instrument on conn (a connection string); cancel is every download's flag.
watch_outcome watch_download(const std::string &conn, watch_board &board,
                             const volatile int32_t *cancel);

// True when an instrument on conn answers its identification (the connection is closed again).
bool instrument_answers(const std::string &conn);

} // namespace vexmo

#endif

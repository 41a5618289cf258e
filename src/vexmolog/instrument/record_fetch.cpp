// SPDX-License-Identifier: MIT
#include "record_fetch.h"

#include "conn_target.h"
#include "meas_record.h"
#include "messages.h"
#include "vexmoint.h"

namespace vexmo {

// Copies one record file from the instrument into memory, resuming after a lost link when allowed.
// The reader picks request lengths and tells stray answers apart, file_reader gives it the actual
// read, and fetch_record runs both and reconnects between attempts. The callbacks hold the session
// by reference and ask for its handle at each call, so they follow a reconnect, but the session
// must outlive them.
record_reader reader_for(session &s) {
    unanswered_fn unanswered = file_reads_unanswered([&s] { return s.handle(); });
    if (int32_t baud = s.link().baud)
        return record_reader(largest_read_for(baud), std::move(unanswered));
    return record_reader(first_read_unknown_speed, std::move(unanswered), steady_seconds);
}

file_read_fn file_reader(session &s, const std::string &file) {
    return [&s, file](int32_t off, int32_t len, uint8_t *dest, int32_t &count) {
        return logged("read " + file + " at " + std::to_string(off) + ", " + std::to_string(len) +
                          " bytes",
                      vexmo_read_file(s.handle(), file.c_str(), dest, off, len, &count, 1));
    };
}

bool fetch_record(session &s, record_reader &reader, const vexrec::entry_row &entry,
                  std::vector<uint8_t> &bytes, read_failure &failure, fetch_link *link) {
    bytes.assign(vexrec::record_size, 0);
    const file_read_fn read_fn = file_reader(s, vexrec::record_file_name(entry.index));
    // Kept outside the loop, so that an attempt after a reconnect starts at the first byte still
    // wanting.
    int32_t offset = 0;
    for (;;) {
        const int32_t before = offset;
        const bool whole =
            reader.read(read_fn, bytes.data(), int32_t(bytes.size()), offset, failure);
        // Failed attempts count too: stopping at 300 and then going on to 1000 adds 300, then 700.
        if (link)
            link->moved += offset - before;
        if (whole)
            return true;
        if (!link || link->reconnect_wait_s < 0 || !s.link_lost(failure.result))
            return false;
        if (!s.reconnect(link->reconnect_wait_s)) {
            link->link_gone = true;
            return false;
        }
        // A serial port, opened again, may still carry answers the instrument sent to the
        // connection before; the other links start clean.
        if (s.link().kind != VEXMO_LINK_KIND_SERIAL)
            reader.new_link();
    }
}

} // namespace vexmo

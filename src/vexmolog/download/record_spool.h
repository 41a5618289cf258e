// SPDX-License-Identifier: MIT
// Records that wait their turn in a download: the first few thousand in memory, any more in a
// temporary file beside the outputs, written and read back in chunks of many records (the
// stream library sends any write of a record's size straight to the system).
#ifndef VEXMO_RECORD_SPOOL_H
#define VEXMO_RECORD_SPOOL_H

#include <cstdint>
#include <fstream>
#include <vector>

#include "saved_folder.h"

namespace vexmo {

class record_spool {
public:
    // The temporary, when one is needed, is made beside path (throws as create_temporary does)
    // and removed with this. held_bytes: how much is kept in memory before it is.
    explicit record_spool(const fs::path &path, size_t held_bytes = size_t(8) << 20);
    ~record_spool();
    record_spool(const record_spool &) = delete;
    record_spool &operator=(const record_spool &) = delete;

    // record_size bytes each; put every record before the first get. Both throw on a failed
    // write or read.
    void put(const uint8_t *record);
    void get(uint8_t *record);

private:
    void write_pending();

    fs::path beside_, path_;
    size_t held_records_;
    std::vector<uint8_t> held_, chunk_;
    std::fstream file_;
    size_t records_ = 0, taken_ = 0, read_at_ = 0;
    bool reading_ = false;
};

} // namespace vexmo

#endif

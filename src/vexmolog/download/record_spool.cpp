// SPDX-License-Identifier: MIT
#include "record_spool.h"

#include <algorithm>
#include <stdexcept>

#include "meas_record.h"
#include "utf8_path.h"

namespace vexmo {

namespace {
// Keeps records in order for one later pass: the first ones in memory, the rest in a temporary
// file written and read in chunks. All put calls must come before the first get, which switches
// the spool to reading for good. chunk_ serves as the write buffer before that switch and as the
// read buffer after it.
constexpr size_t chunk_records = 16; // 64 KiB
}

record_spool::record_spool(const fs::path &path, size_t held_bytes)
    : beside_(path), held_records_(held_bytes / vexrec::record_size) {}

record_spool::~record_spool() {
    if (path_.empty())
        return;
    // Closed first, since Windows does not normally remove a file that is still open.
    file_.close();
    remove_folder_file(path_);
}

void record_spool::write_pending() {
    if (chunk_.empty())
        return;
    // The file is created only once records exceed the held share, so a small spool never touches
    // the disk.
    if (path_.empty()) {
        path_ = create_temporary(beside_, "", 0);
        file_.open(path_, std::ios::in | std::ios::out | std::ios::binary);
    }
    file_.write(reinterpret_cast<const char *>(chunk_.data()), std::streamsize(chunk_.size()));
    if (!file_)
        throw std::runtime_error("cannot write " + path_utf8(path_));
    chunk_.clear();
}

void record_spool::put(const uint8_t *record) {
    if (reading_)
        throw std::logic_error("a record spooled after the first was read back");
    auto &to = records_ < held_records_ ? held_ : chunk_;
    to.insert(to.end(), record, record + vexrec::record_size);
    ++records_;
    if (chunk_.size() >= chunk_records * vexrec::record_size)
        write_pending();
}

void record_spool::get(uint8_t *record) {
    if (taken_ == records_)
        throw std::logic_error("more records read back than were spooled");
    if (!reading_) {
        // Writes out the last partial chunk and leaves chunk_ empty, which makes the first read
        // past the held records fill it from the file.
        write_pending();
        if (!path_.empty() && !(file_.flush() && file_.seekg(0)))
            throw std::runtime_error("cannot read back " + path_utf8(path_));
        reading_ = true;
    }
    if (taken_ < held_records_) {
        std::copy_n(held_.data() + taken_++ * vexrec::record_size, vexrec::record_size, record);
        return;
    }
    if (read_at_ == chunk_.size()) {
        // The last chunk is cut to what remains: 20 records in the file are read as 16 and then 4.
        // Asking for 16 again would hit the end and fail the stream.
        const size_t n = std::min(chunk_records, records_ - taken_) * vexrec::record_size;
        chunk_.resize(n);
        file_.read(reinterpret_cast<char *>(chunk_.data()), std::streamsize(n));
        if (!file_)
            throw std::runtime_error("cannot read back " + path_utf8(path_));
        read_at_ = 0;
    }
    std::copy_n(chunk_.data() + read_at_, vexrec::record_size, record);
    read_at_ += vexrec::record_size;
    ++taken_;
}

} // namespace vexmo

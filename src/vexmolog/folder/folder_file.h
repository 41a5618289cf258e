// SPDX-License-Identifier: MIT
// Reading a file of a download folder as untrusted input: a regular file reached without a
// symbolic link, opened so that a FIFO cannot block, and never more than a real log can hold.
#ifndef VEXMO_FOLDER_FILE_H
#define VEXMO_FOLDER_FILE_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "meas_record.h"
#include "record_csv.h"

namespace vexmo {

// The longest lines each file can have, so that the bounds follow from the most entries a log
// holds (vexrec::max_log_entries), with room for twice that.
// entries.csv: "-2147483648,4294967295,255,1" and a CRLF a spreadsheet may have written.
inline constexpr uint64_t entries_csv_line_max = 30;
// SHA256SUMS: 64 hex digits, two spaces, "meas/meas-2147483648.dat", a CRLF.
inline constexpr uint64_t checksums_line_max = 64 + 2 + 24 + 2;
// log.json: one record's object as write_outputs indents it is about 260 bytes; a missing one's
// is shorter unless its problem text is long.
inline constexpr uint64_t log_json_record_max = 512;

inline constexpr uint64_t entries_csv_max_bytes =
    2 * (vexrec::max_log_entries + 1) * entries_csv_line_max;
inline constexpr uint64_t checksums_max_bytes =
    2 * (vexrec::max_log_entries + 1) * checksums_line_max;
// One more MiB for the instrument's description and whatever a user added beside it.
inline constexpr uint64_t log_json_max_bytes =
    2 * (vexrec::max_log_entries + 1) * log_json_record_max + (1u << 20);
inline constexpr uint64_t record_file_bytes = vexrec::record_size;

enum class file_read {
    ok,      // data holds the whole file
    absent,  // no such file
    refused, // not a regular file, a symbolic link, larger than limit, or unreadable
};

// Reads the file at path whole into data when it is a regular file of at most limit bytes,
// without following a symbolic link at its last component and without waiting on a FIFO or a
// device. data holds at most limit bytes, and is empty unless ok. problem: why, without the
// path (for absent: "missing").
file_read read_folder_file(const std::filesystem::path &path, uint64_t limit, std::string &data,
                           std::string &problem);

// A folder file read a piece at a time, under read_folder_file's rules: for a file too large to
// hold (a GPS track). Closed when it goes.
class folder_file_reader {
public:
    folder_file_reader() = default;
    ~folder_file_reader();
    folder_file_reader(const folder_file_reader &) = delete;
    folder_file_reader &operator=(const folder_file_reader &) = delete;

    // Opens path as read_folder_file would read it (the same refusals and problem texts).
    file_read open(const std::filesystem::path &path, uint64_t limit, std::string &problem);
    // Up to room bytes into buffer: how many, 0 at the end, or -1 with problem set when the
    // file cannot be read or grows past the limit.
    std::ptrdiff_t read(char *buffer, size_t room, std::string &problem);

private:
    intptr_t handle_ = -1; // a descriptor, or a HANDLE
    uint64_t limit_ = 0, got_ = 0;
};

} // namespace vexmo

#endif

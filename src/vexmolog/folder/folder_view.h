// SPDX-License-Identifier: MIT
// A download folder read back as export reads it, without writing anything: its entry table,
// each record checked against the checksums recorded at download, the problems found, and the
// CSV text export would write from the verified records. No record's bytes are kept: a record
// or a table asked for later is read again and must still match what was checked.
#ifndef VEXMO_FOLDER_VIEW_H
#define VEXMO_FOLDER_VIEW_H

#include <array>
#include <string>
#include <vector>

#include "folder_geo.h"
#include "saved_folder.h"

namespace vexmo {

enum class folder_table { readings, series, entries };
inline constexpr size_t folder_tables = 3;

struct viewed_record {
    vexrec::entry_row entry;
    record_state state = record_state::missing;
    std::array<char, 64> sha256{}; // verified: of the bytes checked, hex
};

struct folder_view {
    fs::path dir;
    std::vector<vexrec::entry_row> table; // entries.csv
    std::vector<viewed_record> records;   // every entry holding a record, in download order
    std::vector<std::string> problems;    // one line each, as export says them
    folder_geo geo;                       // the rows' UTC times and positions, as export's
    // SHA-256 and length of each table's text as folder_table_text gives it, made while
    // checking.
    std::array<std::string, folder_tables> table_sha256;
    std::array<size_t, folder_tables> table_length{};
};

// False with the cause in problem when entries.csv cannot be read (export then writes
// nothing); else out is filled.
bool read_folder_view(const fs::path &dir, folder_view &out, std::string &problem);

// The bytes of a verified record read again; false when the file is gone or no longer holds
// the bytes that were checked.
bool read_viewed_record(const folder_view &view, const viewed_record &r,
                        std::vector<uint8_t> &bytes);

// readings.csv or series.csv as export writes them, or entries.csv as download does. Throws
// std::runtime_error naming the record when a verified one has changed since it was checked.
std::string folder_table_text(const folder_view &view, folder_table table);

} // namespace vexmo

#endif

// SPDX-License-Identifier: MIT
// A download folder read back as export reads it, without writing anything: its entry table,
// each record checked against the checksums recorded at download, the problems found, and the
// CSV text export would write from the verified records.
#ifndef VEXMO_FOLDER_VIEW_H
#define VEXMO_FOLDER_VIEW_H

#include <string>
#include <vector>

#include "folder_geo.h"
#include "saved_folder.h"

namespace vexmo {

struct folder_view {
    std::vector<vexrec::entry_row> table; // entries.csv
    std::vector<checked_record> records;  // every entry holding a record, in download order
    std::vector<std::string> problems;    // one line each, as export says them
    folder_geo geo;                       // the rows' UTC times and positions, as export's
};

// False with the cause in problem when entries.csv cannot be read (export then writes
// nothing); else out is filled.
bool read_folder_view(const fs::path &dir, folder_view &out, std::string &problem);

enum class folder_table { readings, series, entries };

// readings.csv or series.csv as export writes them, or entries.csv as download does.
std::string folder_table_text(const folder_view &view, folder_table table);

} // namespace vexmo

#endif

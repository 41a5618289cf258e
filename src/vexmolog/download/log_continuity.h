// SPDX-License-Identifier: MIT
// Whether a download folder holds the log the instrument holds now. An instrument's log only
// grows until it is cleared; after a clear it may be numbered afresh, even with the same entry
// values as before, so the entry table alone cannot tell: the newest record the folder keeps is
// read again and compared with its checksum. A log that does not continue the folder's is a new
// log and goes to a folder of its own; the old one is never written again.
#ifndef VEXMO_LOG_CONTINUITY_H
#define VEXMO_LOG_CONTINUITY_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "nlohmann/json.hpp"
#include "record_csv.h"
#include "record_reader.h"
#include "session.h"

namespace vexmo {

enum class folder_fit {
    free,      // holds no record of any log
    continues, // holds part of the instrument's log as it is now
    other_log, // holds another log, or one whose record cannot be read; reason says which
    failed,    // the instrument could not be asked; result holds the command's result
};

struct folder_verdict {
    folder_fit fit = folder_fit::free;
    std::string reason; // other_log, failed: a clause for a message
    int32_t result = 0; // failed
};

// dir, locked by the caller; settings: its log.json as folder_other_owner gives it (for the mark
// a verified clear leaves); table: the instrument's entry table as read now. At most one
// record is read, through reader, on the session's connection.
folder_verdict judge_folder(const std::filesystem::path &dir, const nlohmann::json &settings,
                            session &s, record_reader &reader,
                            const std::vector<vexrec::entry_row> &table);

// The entries the folder records: entries.csv, or where that cannot be read, the entries
// log.json lists with a verified record. false with both causes in problem.
bool folder_entries(const std::filesystem::path &dir, std::vector<vexrec::entry_row> &rows,
                    std::string &problem);

// dir, or the first of dir-2, dir-3 ... that does not exist or is an empty folder.
std::filesystem::path free_sibling(const std::filesystem::path &dir);

} // namespace vexmo

#endif

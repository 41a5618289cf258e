// SPDX-License-Identifier: MIT
// log.json written an item at a time from a short listing of each record, exactly as
// nlohmann's dump(2) of the whole document reads (members in name order, two-space indents),
// so neither a download nor an export holds the record list as JSON values.
#ifndef VEXMO_FOLDER_LOG_H
#define VEXMO_FOLDER_LOG_H

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "folder_downloads.h"
#include "nlohmann/json.hpp"
#include "record_csv.h"

namespace vexmo {

// A record taken, by its position in order.
struct logged_record {
    size_t position;
    std::string sha256;
    int type;
    std::optional<size_t> run; // the download that fetched it, among the folder's downloads
};

// A record not taken: missing (no whole file) or damaged, with why, and for a damaged one the
// checksum recorded for it (empty when none).
struct unlogged_record {
    size_t position;
    bool damaged;
    std::string problem;
    std::string recorded_sha256;
};

// Writes dir/log.json through a temporary: info's members, "complete", "entries" and the
// records of order listed in taken (in position order) and left; with downloads kept, each
// record's "download" and the "downloads" list as write_downloads gives them. Throws
// std::runtime_error naming the file.
void write_folder_log(const std::filesystem::path &dir, const nlohmann::json &info, size_t entries,
                      bool complete, const std::vector<vexrec::entry_row> &order,
                      const std::vector<logged_record> &taken,
                      const std::vector<unlogged_record> &left, const folder_downloads &downloads);

} // namespace vexmo

#endif

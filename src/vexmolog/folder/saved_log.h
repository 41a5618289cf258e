// SPDX-License-Identifier: MIT
// log.json as export needs it: whether it can be rewritten without losing what it says, and
// the checksums it recorded.
#ifndef VEXMO_SAVED_LOG_H
#define VEXMO_SAVED_LOG_H

#include <filesystem>
#include <string>

#include "folder_downloads.h"
#include "nlohmann/json.hpp"
#include "saved_folder.h"

namespace vexmo {

enum class saved_log { absent, unreadable, ok };

// Reads dir/log.json into doc. unreadable (with the cause in problem): a link, not a regular
// file, larger than any log.json vexmo writes, not a JSON object, or nested too deep.
saved_log read_saved_log(const fs::path &dir, nlohmann::json &doc, std::string &problem);
// What a rewrite of the folder takes from log.json, read without building its record lists:
// doc holds log_info's members and "downloads" ("records" and "damaged" are left empty), sums
// is log_checksums of the whole document, and runs what read_downloads takes of each record.
struct log_for_rewrite {
    nlohmann::json doc;
    checksum_map sums;
    std::vector<record_run> runs;
};
// read_saved_log into out; the whole text is still checked. A checksum that known (the
// folder's SHA256SUMS) holds for the same file is left out of sums: checking a record against
// both would say no more, and a long log's list would be held twice.
saved_log read_saved_log_for_rewrite(const fs::path &dir, log_for_rewrite &out,
                                     std::string &problem, const checksum_map &known = {});

// The SHA-256 that log.json records for each file, among its records and its damaged ones.
checksum_map log_checksums(const nlohmann::json &doc);

} // namespace vexmo

#endif

// SPDX-License-Identifier: MIT
// log.json as export needs it: whether it can be rewritten without losing what it says, and
// the checksums it recorded.
#ifndef VEXMO_SAVED_LOG_H
#define VEXMO_SAVED_LOG_H

#include <filesystem>
#include <string>

#include "nlohmann/json.hpp"
#include "saved_folder.h"

namespace vexmo {

enum class saved_log { absent, unreadable, ok };

// Reads dir/log.json into doc. unreadable (with the cause in problem): a link, not a regular
// file, larger than any log.json vexmo writes, not a JSON object, or nested too deep.
saved_log read_saved_log(const fs::path &dir, nlohmann::json &doc, std::string &problem);

// The SHA-256 that log.json records for each file, among its records and its damaged ones.
checksum_map log_checksums(const nlohmann::json &doc);

} // namespace vexmo

#endif

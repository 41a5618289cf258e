// SPDX-License-Identifier: MIT
// What vexmo report takes from a folder's log.json.
#ifndef VEXMO_REPORT_LOG_H
#define VEXMO_REPORT_LOG_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "folder_downloads.h"
#include "nlohmann/json.hpp"

namespace vexmo {

// One record the folder should hold, from entries.csv or, failing that, from log.json or the
// files under meas/.
struct wanted_record {
    int32_t entry;
    std::string file;
};

struct log_json {
    std::string problem; // empty: read whole
    bool parsed = false; // a JSON object, whatever it holds
    nlohmann::json instrument = nlohmann::json::object();
    nlohmann::json downloaded, entries;
    nlohmann::json cleared; // the mark of vexmo clear, null when the log was not cleared
    std::vector<wanted_record> records;
    std::map<std::string, std::string> sha256;                // file -> as recorded at download
    std::vector<std::pair<std::string, std::string>> missing; // file, why
    nlohmann::json doc;           // the document, when parsed, without its record lists
    std::vector<record_run> runs; // what read_downloads takes of each listed record
};

// A "records" item as log_json_from takes it: its entry (an integer within int32), that entry's
// file, and its "sha256" when a string (else empty); nullopt when it has no such entry.
struct listed_record {
    int32_t entry;
    std::string file, sha256;
};
std::optional<listed_record> listed_record_of(const nlohmann::json &item);
// A "missing" item as log_json_from takes it: file ("(no file name)" when none) and why.
std::optional<std::pair<std::string, std::string>> missing_of(const nlohmann::json &item);

// The members of a parsed log.json that the page shows, each taken only when it has the type
// vexmo download writes; problem says what is missing.
log_json log_json_from(const nlohmann::json &doc);

// A value as the page shows it: a string as it is, null as "not recorded", others as JSON.
std::string json_text(const nlohmann::json &j);
// json_text of obj[key], "not recorded" when obj is not an object or lacks key.
std::string member_text(const nlohmann::json &obj, const char *key);

} // namespace vexmo

#endif

// SPDX-License-Identifier: MIT
// What vexmo report takes from a folder's log.json.
#ifndef VEXMO_REPORT_LOG_H
#define VEXMO_REPORT_LOG_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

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
    nlohmann::json doc;                                       // the whole document, when parsed
};

// The members of a parsed log.json that the page shows, each taken only when it has the type
// vexmo download writes; problem says what is missing.
log_json log_json_from(const nlohmann::json &doc);

// A value as the page shows it: a string as it is, null as "not recorded", others as JSON.
std::string json_text(const nlohmann::json &j);
// json_text of obj[key], "not recorded" when obj is not an object or lacks key.
std::string member_text(const nlohmann::json &obj, const char *key);

} // namespace vexmo

#endif

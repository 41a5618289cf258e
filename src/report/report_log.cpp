// SPDX-License-Identifier: MIT
#include "report_log.h"

#include <climits>

#include "meas_record.h"

namespace vexmo {

using json = nlohmann::json;

std::string json_text(const json &j) {
    if (j.is_null())
        return "not recorded";
    if (j.is_string())
        return j.get<std::string>();
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string member_text(const json &obj, const char *key) {
    if (!obj.is_object() || !obj.contains(key))
        return "not recorded";
    return json_text(obj[key]);
}

log_json log_json_from(const json &doc) {
    log_json log;
    if (!doc.is_object()) {
        log.problem = "log.json is not a JSON object as vexmo download writes it: the instrument "
                      "and the download time are unknown";
        return log;
    }
    log.parsed = true;
    if (doc.contains("instrument") && doc["instrument"].is_object())
        log.instrument = doc["instrument"];
    else
        log.problem = "log.json holds no description of the instrument";
    if (doc.contains("downloaded"))
        log.downloaded = doc["downloaded"];
    if (doc.contains("entries"))
        log.entries = doc["entries"];
    if (doc.contains("cleared"))
        log.cleared = doc["cleared"];
    auto text_of = [](const json &o, const char *key) {
        return o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : std::string();
    };
    if (doc.contains("records") && doc["records"].is_array())
        for (const json &r : doc["records"]) {
            if (!r.is_object() || !r.contains("entry") || !r["entry"].is_number_integer())
                continue;
            auto entry = r["entry"].get<int64_t>();
            if (entry < INT32_MIN || entry > INT32_MAX)
                continue;
            std::string file = vexrec::record_file_name(int32_t(entry));
            log.records.push_back({int32_t(entry), file});
            std::string sha = text_of(r, "sha256");
            if (!sha.empty())
                log.sha256[file] = sha;
        }
    if (doc.contains("missing") && doc["missing"].is_array())
        for (const json &m : doc["missing"]) {
            if (!m.is_object())
                continue;
            std::string file = text_of(m, "file");
            if (file.empty())
                file = "(no file name)";
            log.missing.emplace_back(file, text_of(m, "problem"));
        }
    return log;
}

} // namespace vexmo

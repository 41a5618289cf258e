// SPDX-License-Identifier: MIT
#include "report_log.h"

#include <climits>

#include "log_json.h"
#include "meas_record.h"

namespace vexmo {

using json = nlohmann::json;

std::string json_text(const json &j) {
    if (j.is_null())
        return "not recorded";
    if (j.is_string())
        return j.get<std::string>();
    // Indent -1 keeps the JSON on one line. With the replace handler, invalid UTF-8 inside an
    // array or object becomes U+FFFD; the default handler would throw.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string member_text(const json &obj, const char *key) {
    if (!obj.is_object() || !obj.contains(key))
        return "not recorded";
    return json_text(obj[key]);
}

namespace {

// contains must come first, since operator[] on a const json must not be given an absent key. A
// value of another type counts as absent, so a number gives "".
std::string text_of(const json &o, const char *key) {
    return o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : std::string();
}

} // namespace

std::optional<listed_record> listed_record_of(const json &r) {
    if (!r.is_object() || !r.contains(log_member::entry) ||
        !r[log_member::entry].is_number_integer())
        return std::nullopt;
    auto entry = r[log_member::entry].get<int64_t>();
    // The range is checked in 64 bits before the casts below: 2147483648 is refused here, not
    // wrapped to a negative entry.
    if (entry < INT32_MIN || entry > INT32_MAX)
        return std::nullopt;
    // The file name is derived from the entry alone; a name given in the item is not looked at.
    return listed_record{int32_t(entry), vexrec::record_file_name(int32_t(entry)),
                         text_of(r, log_member::sha256)};
}

std::optional<std::pair<std::string, std::string>> missing_of(const json &m) {
    if (!m.is_object())
        return std::nullopt;
    std::string file = text_of(m, log_member::file);
    if (file.empty())
        file = "(no file name)";
    return std::make_pair(file, text_of(m, log_member::problem));
}

log_json log_json_from(const json &doc) {
    log_json log;
    if (!doc.is_object()) {
        log.problem = "log.json is not a JSON object as vexmo download writes it: the instrument "
                      "and the download time are unknown";
        return log;
    }
    log.parsed = true;
    // A lack here sets problem but does not stop the reading, so parsed can be true while problem
    // is not empty.
    if (doc.contains(log_member::instrument) && doc[log_member::instrument].is_object())
        log.instrument = doc[log_member::instrument];
    else
        log.problem = "log.json holds no description of the instrument";
    // These three are copied whatever their type; an absent one stays null, which json_text shows
    // as "not recorded".
    if (doc.contains(log_member::downloaded))
        log.downloaded = doc[log_member::downloaded];
    if (doc.contains(log_member::entries))
        log.entries = doc[log_member::entries];
    if (doc.contains(log_member::cleared))
        log.cleared = doc[log_member::cleared];
    if (doc.contains(log_member::records) && doc[log_member::records].is_array())
        for (const json &r : doc[log_member::records])
            if (auto l = listed_record_of(r)) {
                // Repeated entries are all kept, in list order, but share one sha256 key, where
                // the last non-empty hash wins.
                log.records.push_back({l->entry, l->file});
                if (!l->sha256.empty())
                    log.sha256[l->file] = l->sha256;
            }
    if (doc.contains(log_member::missing) && doc[log_member::missing].is_array())
        for (const json &m : doc[log_member::missing])
            if (auto item = missing_of(m))
                log.missing.push_back(std::move(*item));
    return log;
}

} // namespace vexmo

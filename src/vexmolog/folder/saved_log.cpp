// SPDX-License-Identifier: MIT
#include "saved_log.h"

#include "folder_file.h"
#include "folder_text.h"
#include "log_json.h"

namespace vexmo {

namespace {

// Reads log.json in two ways that must agree on the checksums: whole, into a JSON document, or for
// a rewrite, with the items of its record lists handed one by one to a sink. Both go through one
// helper, which keeps a missing file (absent, problem cleared) apart from one that is refused,
// does not parse or is not an object (unreadable). On the rewrite path the sink gathers runs and
// checksums during the parse, and the checksums reach the result only in a last step after the
// parse succeeded.
saved_log read_log(const fs::path &dir, nlohmann::json &doc, std::string &problem,
                   std::span<const std::string_view> members, std::span<const item_members> items,
                   list_sink *sink) {
    std::string text;
    switch (read_folder_file(dir / "log.json", log_json_max_bytes, text, problem)) {
    case file_read::absent:
        problem.clear();
        return saved_log::absent;
    case file_read::refused:
        return saved_log::unreadable;
    case file_read::ok:
        break;
    }
    if (!parse_folder_json(text, doc, problem, members, items, sink))
        return saved_log::unreadable;
    if (!doc.is_object()) {
        problem = "it is not a JSON object as vexmo writes it";
        return saved_log::unreadable;
    }
    return saved_log::ok;
}

} // namespace

saved_log read_saved_log(const fs::path &dir, nlohmann::json &doc, std::string &problem) {
    return read_log(dir, doc, problem, {}, {}, nullptr);
}

namespace {

// The checksums and runs of the record lists, an item at a time. A later "damaged" item's
// checksum wins over a record's, as log_checksums has it; one that known holds as it is, is
// left out.
class rewrite_lists : public list_sink {
public:
    rewrite_lists(log_for_rewrite &out, const checksum_map &known) : out_(out), known_(known) {}
    bool wants(std::string_view list) const override {
        return list == log_member::records || list == log_member::damaged;
    }
    // A list that begins again drops what its earlier occurrence gave, so the last one counts. The
    // runs come from the records alone and are cleared only with them.
    void begin(std::string_view list) override {
        if (list == log_member::records) {
            record_sums_.clear();
            out_.runs.clear();
        } else
            damaged_sums_.clear();
    }
    void item(std::string_view list, nlohmann::json &&item) override {
        const bool record = list == log_member::records;
        // The run is taken before the checksum checks, so a record without a usable file name or
        // SHA-256 can still count towards the runs.
        if (record)
            if (record_run run; record_run_of(item, run))
                out_.runs.push_back(std::move(run));
        if (!item.is_object())
            return;
        auto file = item.find(log_member::file), sha = item.find(log_member::sha256);
        if (file == item.end() || sha == item.end() || !file->is_string() || !sha->is_string())
            return;
        std::string name = file->get<std::string>(), value = sha->get<std::string>();
        // A damaged item's checksum is kept even when known holds the same one, because finish()
        // still needs it to overrule a record's.
        if (!record)
            damaged_sums_[std::move(name)] = std::move(value);
        else if (known_same(name, value))
            record_sums_.erase(name);
        else
            record_sums_[std::move(name)] = std::move(value);
    }
    // Merges the damaged checksums over the records', whichever list came first in the file. If a
    // record gave aa, a damaged item bb and known has bb, the entry is erased; if known has
    // something else, bb replaces aa.
    void finish() {
        out_.sums = std::move(record_sums_);
        for (auto &[file, sha] : damaged_sums_) {
            if (known_same(file, sha))
                out_.sums.erase(file);
            else
                out_.sums[file] = std::move(sha);
        }
    }

private:
    bool known_same(const std::string &file, const std::string &sha) const {
        auto it = known_.find(file);
        return it != known_.end() && it->second == sha;
    }
    log_for_rewrite &out_;
    const checksum_map &known_;
    checksum_map record_sums_, damaged_sums_;
};

} // namespace

saved_log read_saved_log_for_rewrite(const fs::path &dir, log_for_rewrite &out,
                                     std::string &problem, const checksum_map &known) {
    static constexpr std::string_view members[] = {
        log_member::instrument, log_member::downloaded, log_member::time,    log_member::geotag,
        log_member::cleared,    log_member::downloads,  log_member::records, log_member::damaged};
    static constexpr std::string_view record_members[] = {log_member::file, log_member::sha256,
                                                          log_member::download};
    static constexpr item_members items[] = {{log_member::records, record_members},
                                             {log_member::damaged, record_members}};
    // Emptied first because the sink appends its runs straight to out while the text is still
    // being parsed.
    out = {};
    rewrite_lists lists(out, known);
    const saved_log state = read_log(dir, out.doc, problem, members, items, &lists);
    if (state != saved_log::ok) {
        // Runs gathered before the parse failed are thrown away, so a caller never sees half a
        // log.
        out = {};
        return state;
    }
    lists.finish();
    return state;
}

checksum_map log_checksums(const nlohmann::json &doc) {
    checksum_map sums;
    // The order matters: damaged comes second, so its checksum overwrites a record's for the same
    // file. Within a list the last item for a file wins, and items without both strings are passed
    // over.
    for (const char *list : {log_member::records, log_member::damaged}) {
        auto it = doc.find(list);
        if (it == doc.end() || !it->is_array())
            continue;
        for (const auto &r : *it) {
            if (!r.is_object())
                continue;
            auto file = r.find(log_member::file), sha = r.find(log_member::sha256);
            if (file != r.end() && sha != r.end() && file->is_string() && sha->is_string())
                sums[file->get<std::string>()] = sha->get<std::string>();
        }
    }
    return sums;
}

} // namespace vexmo

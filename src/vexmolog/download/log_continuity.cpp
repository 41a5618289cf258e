// SPDX-License-Identifier: MIT
#include "log_continuity.h"

#include "log_json.h"
#include "record_fetch.h"
#include "saved_folder.h"
#include "saved_log.h"
#include "sha256.h"
#include "utf8_path.h"

namespace vexmo {

namespace {

namespace fs = std::filesystem;

// Decides whether a download may go on in an existing folder or needs another one. judge_folder
// first uses what the folder itself says (a clear mark, its entries, its checksums), then compares
// entry values with the instrument's table, and only then reads one record over the link.
// folder_entries supplies the kept entries from either of two sources, and free_sibling finds a
// path for a log that does not belong. Nothing here writes to a folder.
bool has_files(const fs::path &meas) {
    std::error_code ec;
    fs::directory_iterator it(meas, ec);
    return !ec && it != fs::directory_iterator();
}

folder_verdict other(std::string reason) { return {folder_fit::other_log, std::move(reason)}; }

std::string entry_text(const vexrec::entry_row &e) {
    return "entry " + std::to_string(e.index) + " (value " + std::to_string(e.value) + ")";
}

// The entries log.json lists with a verified record.
bool listed_entries(const fs::path &dir, std::vector<vexrec::entry_row> &rows,
                    std::string &problem) {
    nlohmann::json doc;
    if (read_saved_log(dir, doc, problem) != saved_log::ok)
        return false;
    const auto records = doc.find(log_member::records);
    if (records == doc.end() || !records->is_array()) {
        problem = "log.json lists no records";
        return false;
    }
    // A single unusable record refuses the whole list, since a partial list could make a foreign
    // log look like a match.
    for (const auto &r : *records) {
        const auto entry = r.is_object() ? r.find(log_member::entry) : r.end();
        const auto value = r.is_object() ? r.find(log_member::value) : r.end();
        // The end checks come first because the later tests dereference the iterators. Negative
        // and fractional numbers are not unsigned and are refused, and the ranges are checked
        // before the casts below could cut a value short.
        if (entry == r.end() || value == r.end() || !entry->is_number_unsigned() ||
            !value->is_number_unsigned() || entry->get<uint64_t>() >= vexrec::max_log_entries ||
            value->get<uint64_t>() > UINT32_MAX) {
            problem = "log.json lists a record without a usable entry and value";
            return false;
        }
        rows.push_back({int32_t(entry->get<uint64_t>()), uint32_t(value->get<uint64_t>()), 0});
    }
    return true;
}

} // namespace

bool folder_entries(const fs::path &dir, std::vector<vexrec::entry_row> &rows,
                    std::string &problem) {
    rows.clear();
    if (read_entries(dir, rows, problem))
        return true;
    std::string listing_problem;
    // A failed attempt can leave rows behind, so they are cleared before the second source is
    // tried and again before giving up. The text in problem has a meaning only when false is
    // returned.
    rows.clear();
    if (listed_entries(dir, rows, listing_problem))
        return true;
    rows.clear();
    problem = "neither its entry table (" + problem + ") nor log.json (" + listing_problem +
              ") can be read";
    return false;
}

folder_verdict judge_folder(const fs::path &dir, const nlohmann::json &settings, session &s,
                            record_reader &reader, const std::vector<vexrec::entry_row> &table) {
    // The clear mark is tested before anything else, because matching entries and values cannot
    // prove that a cleared log continues.
    if (auto it = settings.find(log_member::cleared); it != settings.end()) {
        const nlohmann::json *time =
            it->is_object() && it->contains(log_member::time) ? &(*it)[log_member::time] : nullptr;
        return other(
            "its log was cleared on the instrument" +
            (time && time->is_string() ? " on " + time->get<std::string>() : std::string()) +
            " after it was verified here");
    }
    std::vector<vexrec::entry_row> kept_table;
    std::string problem;
    checksum_map sums = read_checksums(dir);
    if (!folder_entries(dir, kept_table, problem)) {
        // An unreadable table means a free folder only when there are neither checksums nor record
        // files; otherwise existing records might be mixed with another log's.
        if (sums.empty() && !has_files(dir / "meas"))
            return {};
        return other("it holds records but " + problem +
                     ", so whether the instrument's log continues it is unknown");
    }
    std::vector<vexrec::entry_row> kept = record_entries(kept_table);
    if (kept.empty())
        return sums.empty() && !has_files(dir / "meas")
                   ? folder_verdict{}
                   : other("it holds record files that its entry table does not list");
    // The instrument's log only grows: every entry the folder knows still holds its value.
    for (const auto &e : kept) {
        // This bound guards the index below: with 7 table rows, kept entry 7 is already past the
        // end (0 to 6). The table must hold entry i at row i.
        if (size_t(e.index) >= table.size())
            return other("its " + entry_text(e) + " lies past the instrument's " +
                         std::to_string(table.size()) + " log entries");
        if (table[size_t(e.index)].value != e.value)
            return other("its entry " + std::to_string(e.index) + " holds the value " +
                         std::to_string(e.value) + ", the instrument's " +
                         std::to_string(table[size_t(e.index)].value));
    }
    // A log numbered afresh can repeat the table; the newest kept record tells.
    for (auto e = kept.rbegin(); e != kept.rend(); ++e) {
        const std::string file = vexrec::record_file_name(e->index);
        auto sum = sums.find(file);
        std::vector<uint8_t> bytes;
        if (sum == sums.end() || !load_record(dir, file, bytes, problem) ||
            sha256_hex(bytes.data(), bytes.size()) != sum->second)
            continue;
        read_failure failure;
        // From here each path returns, so the link is used for one record at most. A failed read
        // gives the verdict failed, not other_log, so that a broken link is not taken for a new
        // log.
        if (!fetch_record(s, reader, *e, bytes, failure)) {
            folder_verdict v{folder_fit::failed, "reading " + file + " again to compare it with " +
                                                     path_utf8(dir / file) +
                                                     " failed: " + failure.cause};
            v.result = failure.result;
            return v;
        }
        if (sha256_hex(bytes.data(), bytes.size()) != sum->second)
            return other("the instrument's " + file + " differs from the one saved there");
        return {folder_fit::continues, ""};
    }
    // Reached when no kept entry had a usable saved copy; the verdict then rests on the entry
    // values compared above.
    return {folder_fit::continues, ""};
}

fs::path free_sibling(const fs::path &dir) {
    fs::path base = dir;
    // A path with a trailing separator has no last name: "data/run/" becomes "data/run", so that
    // the suffix gives "data/run-2" and not a name inside the folder.
    if (!base.has_filename())
        base = base.parent_path();
    for (int n = 1;; ++n) {
        fs::path candidate = n == 1 ? base : utf8_path(path_utf8(base) + "-" + std::to_string(n));
        std::error_code ec;
        // The link itself is examined, not its target, so a dangling link counts as taken. With
        // run and run-2 both holding files, run-3 is returned; it is not created here.
        if (!fs::exists(fs::symlink_status(candidate, ec)) ||
            (fs::is_directory(fs::symlink_status(candidate, ec)) && fs::is_empty(candidate, ec) &&
             !ec))
            return candidate;
    }
}

} // namespace vexmo

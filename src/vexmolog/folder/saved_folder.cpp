// SPDX-License-Identifier: MIT
#include "saved_folder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "log_json.h"
#include "messages.h"
#include "file_io.h"
#include "folder_downloads.h"
#include "folder_file.h"
#include "folder_geo.h"
#include "folder_log.h"
#include "folder_rows.h"
#include "meas_record.h"
#include "sha256.h"
#include "utf8_path.h"


namespace vexmo {

namespace {

// Reads, verifies and writes the files of a folder that holds a downloaded log. Whole files go
// into a new temporary beside their target and are then renamed into place, while checksum lines
// can also be appended one by one. On the way back, the entry table gives the records and their
// order, and each record file is loaded, hashed and compared with the two checksum maps the caller
// passes. Verified records go one at a time through the row maker into the CSV outputs, and
// log.json comes last, from short notes on the records taken and left out.
constexpr const char *checksum_file = "SHA256SUMS";

// remove_stale_temporaries knows leftovers by this ending alone, so after a change here it would
// no longer find temporaries that were left with the old one.
constexpr const char *temporary_suffix = ".part";

// Beside the target, so that the rename stays in one file system; random, so that no name
// planted in advance is ever the one used. One generator a thread: downloads may run at once.
fs::path temporary_name(const fs::path &target) {
    // Each random_device draw gives an unsigned int, so two are joined into a 64-bit seed. The
    // cast has to come before the shift, since shifting a 32-bit value by 32 is undefined.
    thread_local std::mt19937_64 random{(uint64_t(std::random_device{}()) << 32) ^
                                        std::random_device{}()};
    // A dot, 16 hex digits and the terminator take 18 bytes, so the tag fits. A target
    // readings.csv becomes readings.csv, a dot, 16 digits, then .part.
    char tag[24];
    std::snprintf(tag, sizeof tag, ".%016llx", static_cast<unsigned long long>(random()));
    fs::path part = target;
    part += tag;
    part += temporary_suffix;
    return part;
}

} // namespace

std::vector<vexrec::entry_row> record_entries(const std::vector<vexrec::entry_row> &table) {
    std::vector<vexrec::entry_row> out;
    for (const auto &e : table)
        if (e.value != 0)
            out.push_back(e);
    // Stable, so entries of equal value keep their table order, which is index order only when the
    // table is in index order. Rows (index 0, value 7), (1, 0), (2, 3), (3, 7) come out as indexes
    // 2, 0, 3.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto &a, const auto &b) { return a.value < b.value; });
    return out;
}

// Replaces byte by byte, so "../x" becomes "___x" and no separator or dot survives. Different
// serials can share a name: "A.1" and "A/1" both give "A_1". The cast is needed because isalnum is
// undefined for negative char values.
std::string folder_name_for(const std::string &serial) {
    std::string name;
    for (char c : serial)
        name += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    return name.empty() ? std::string("instrument") : name;
}

namespace {

// Returns the error instead of throwing it, so that a caller can first remove its temporary. kind
// is put into the sentence as it is, so it has to read like "a directory".
refused_target_error refused_target(const fs::path &path, const std::string &kind) {
    return refused_target_error(path_utf8(path) + " is " + kind +
                                ", not a regular file; it is left as it is and nothing was "
                                "written in its place");
}

// A new temporary beside path holding data; nothing about path itself is checked.
fs::path create_part(const fs::path &path, const void *data, size_t size) {
    // Only a name that is already taken leads to another try, with a fresh random name. Attempts
    // run from 0 to 100, so 101 names are tried before giving up; any other failure throws at
    // once.
    for (int attempt = 0;; ++attempt) {
        fs::path part = temporary_name(path);
        std::string problem;
        switch (file_io::create_new(part, data, size, problem)) {
        case file_io::create_result::exists:
            if (attempt < 100)
                continue;
            throw std::runtime_error("cannot create a temporary file beside " + path_utf8(path) +
                                     ": every name tried is taken");
        case file_io::create_result::failed:
            throw std::runtime_error("cannot write " + path_utf8(part) + ": " + problem);
        case file_io::create_result::created:
            return part;
        }
    }
}

} // namespace

// Looks at the target before anything is written, unlike write_file_atomic, since the caller may
// go on to write much more into the temporary. The caller then owns the returned file and must
// pass it to commit_temporary or remove it.
fs::path create_temporary(const fs::path &path, const void *data, size_t size) {
    // A link, device or directory in the target's place was put there by someone else, and a
    // rename would replace it.
    std::string kind = file_io::not_regular(path);
    if (!kind.empty())
        throw refused_target(path, kind);
    return create_part(path, data, size);
}

std::string replace_failure_text(const fs::path &part, const fs::path &path,
                                 const std::string &cause, bool held) {
    // The held message leaves out the temporary, because the cure is to close path and run again.
    // The other message names both ends of the rename.
    if (held)
        return path_utf8(path) + " is held open by another program (" + cause +
               "), so it could not be replaced; close it there and run the same command again "
               "to finish";
    return "cannot rename " + path_utf8(part) + " to " + path_utf8(path) + ": " + cause;
}

// The outcome is dropped on purpose: this runs mostly while another failure is being reported, and
// throwing here would hide that first cause.
void remove_folder_file(const fs::path &path) {
    std::string ignored;
    file_io::remove_file(path, ignored);
}

void commit_temporary(const fs::path &part, const fs::path &path) {
    // The rename replaces a link or file put at path meanwhile rather than following it.
    std::string problem;
    const file_io::replace_result r = file_io::rename_replace(part, path, problem);
    if (r == file_io::replace_result::moved)
        return;
    // The temporary goes before the throw, so a failed replacement leaves path to its old content
    // and no leftover beside it. The message below needs only the names.
    remove_folder_file(part);
    throw std::runtime_error(
        replace_failure_text(part, path, problem, r == file_io::replace_result::held));
}

// Tries the rename that cannot replace anything first. Only not_moved goes on to inspect path and
// then to the replacing rename; each failing way out removes the temporary before it throws.
void write_file_atomic(const fs::path &path, const void *data, size_t size) {
    fs::path part = create_part(path, data, size);
    // Most targets (a new record) are absent: a rename that never replaces needs no look first.
    std::string problem;
    switch (file_io::rename_new(part, path, problem)) {
    case file_io::rename_result::moved:
        return;
    case file_io::rename_result::failed:
        remove_folder_file(part);
        throw std::runtime_error(replace_failure_text(part, path, problem, false));
    case file_io::rename_result::not_moved:
        break;
    }
    // This check has to come before commit_temporary, whose rename would replace a link instead of
    // refusing it.
    std::string kind = file_io::not_regular(path);
    if (!kind.empty()) {
        remove_folder_file(part);
        throw refused_target(path, kind);
    }
    commit_temporary(part, path);
}

// Goes by the name's ending and not by who made the file, so it must not run while another writer
// has temporaries in these folders. A subfolder that cannot be listed is skipped without a word.
void remove_stale_temporaries(const fs::path &dir) {
    const std::string suffix = temporary_suffix;
    for (const fs::path &d : {dir, dir / "meas", dir / "tracks"}) {
        // Listed without following a link: a linked folder is not ours to clean.
        std::vector<std::string> names;
        std::string ignored;
        if (!file_io::list_names(d, names, ignored))
            continue;
        // The size test keeps a file named just ".part". The directory test compares the text that
        // not_regular returns, so that wording and this one have to change together.
        for (const auto &name : names)
            // A directory of that name is not ours; a link is unlinked itself.
            if (name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
                file_io::not_regular(d / utf8_path(name)) != "a directory")
                remove_folder_file(d / utf8_path(name));
    }
}

void flush_folder(const fs::path &dir) {
    std::string error;
    if (!file_io::flush_file_system(dir, error))
        throw std::runtime_error("cannot flush " + path_utf8(dir) + " to disk: " + error);
}

void write_text_atomic(const fs::path &path, const std::string &text) {
    write_file_atomic(path, text.data(), text.size());
}

bool read_checksums(const fs::path &dir, checksum_map &sums, std::string &problem) {
    // Cleared first, so a refused file leaves no checksums of an earlier call behind. An absent
    // file counts as success with an empty map.
    sums.clear();
    fs::path path = dir / checksum_file;
    std::string text, why;
    switch (read_folder_file(path, checksums_max_bytes, text, why)) {
    case file_read::absent:
        return true;
    case file_read::refused:
        problem = path_utf8(path) + ": " + why;
        return false;
    case file_read::ok:
        break;
    }
    sums = parse_checksums(text);
    return true;
}

// After a refusal the empty map does not rule out verification: check_record can still accept a
// record by its checksum in log_sums.
checksum_map read_checksums(const fs::path &dir) {
    checksum_map sums;
    std::string problem;
    if (!read_checksums(dir, sums, problem))
        error(problem + "; its checksums are not used");
    return sums;
}

void write_checksums(const fs::path &dir, const checksum_map &sums) {
    std::string text;
    // Hash, two spaces, name: the same line that checksum_appender::add writes, so the two must
    // change together.
    for (const auto &[file, sha] : sums)
        text += sha + "  " + file + "\n";
    write_text_atomic(dir / checksum_file, text);
}

void append_checksum(const fs::path &dir, const std::string &file, const std::string &sha) {
    checksum_appender sums(dir);
    sums.add(file, sha);
    sums.close();
}

checksum_appender::checksum_appender(const fs::path &dir) : path_(dir / checksum_file) {}

void checksum_appender::add(const std::string &file, const std::string &sha) {
    std::string problem;
    // The short circuit opens the file at the first add only, and skips the append when opening
    // failed. Either failure leaves its cause in problem for the one throw.
    if ((!file_.is_open() && !file_.open(path_, problem)) ||
        !file_.append(sha + "  " + file + "\n", problem))
        throw std::runtime_error("cannot add to " + path_utf8(path_) + ": " + problem);
}

void checksum_appender::close() {
    std::string problem;
    if (!file_.close(problem))
        throw std::runtime_error("cannot add to " + path_utf8(path_) + ": " + problem);
}

std::string folder_other_owner(const fs::path &dir, const std::string &serial,
                               nlohmann::json *settings) {
    // Reset before anything can return or throw, so the caller gets an empty object, not old
    // content, on each way out that does not fill it.
    if (settings)
        *settings = nlohmann::json::object();
    fs::path path = dir / "log.json";
    std::string text, problem;
    switch (read_folder_file(path, log_json_max_bytes, text, problem)) {
    case file_read::absent:
        return {};
    case file_read::refused:
        throw std::runtime_error(path_utf8(path) + ": " + problem +
                                 "; whose log this folder holds is unknown: replace it with a "
                                 "regular file or remove it");
    case file_read::ok:
        break;
    }
    // Only the serial number is needed: no value is built, and the record lists are not read
    // once they cannot change the answer.
    std::string owner = log_text_other_owner(text, serial, problem);
    // Text that is not readable JSON is only noted, and settings stays empty; a refused file above
    // throws instead.
    if (!problem.empty()) {
        note(path_utf8(path) + " is " + problem + "; whose log this folder holds is unknown");
        return owner;
    }
    // Only the members a repeat download keeps, looks at or times its kept records by are
    // built; the record list only when there are downloads for it to point into.
    if (settings) {
        static constexpr std::string_view kept[] = {log_member::time, log_member::geotag,
                                                    log_member::instrument, log_member::downloaded,
                                                    log_member::cleared};
        static constexpr std::string_view with_runs[] = {
            log_member::time,       log_member::geotag,  log_member::instrument,
            log_member::downloaded, log_member::cleared, log_member::downloads,
            log_member::records};
        const bool runs = text.find("\"downloads\"") != std::string::npos ||
                          text.find("\\u") != std::string::npos;
        nlohmann::json doc;
        // The arrays hold five and seven names and so differ in type; both are turned into spans
        // to give the conditional one type. is_object keeps a top-level array or number out of
        // settings.
        if (parse_folder_json(text, doc, problem,
                              runs ? std::span<const std::string_view>(with_runs)
                                   : std::span<const std::string_view>(kept)) &&
            doc.is_object())
            *settings = std::move(doc);
    }
    return owner;
}

bool read_entries(const fs::path &dir, std::vector<vexrec::entry_row> &rows, std::string &problem) {
    fs::path path = dir / "entries.csv";
    std::string text;
    // problem first receives the bare reason, then each failing case rewrites it to name the file
    // or folder, so callers can print it as it stands.
    switch (read_folder_file(path, entries_csv_max_bytes, text, problem)) {
    case file_read::absent:
        problem = "no entries.csv in " + path_utf8(dir);
        return false;
    case file_read::refused:
        problem = path_utf8(path) + ": " + problem;
        return false;
    case file_read::ok:
        break;
    }
    std::istringstream in(std::move(text));
    if (!vexrec::read_entries_csv(in, rows, problem)) {
        problem = path_utf8(path) + ": " + problem;
        return false;
    }
    return true;
}

bool load_record(const fs::path &dir, const std::string &file, std::vector<uint8_t> &bytes,
                 std::string &problem) {
    std::string data;
    if (read_folder_file(dir / utf8_path(file), record_file_bytes, data, problem) != file_read::ok)
        return false;
    // A file of another length, even an empty one, is refused here, before decode_record could
    // read past its end.
    if (data.size() != vexrec::record_size) {
        problem = std::to_string(data.size()) + " bytes where a record has " +
                  std::to_string(vexrec::record_size);
        return false;
    }
    bytes.assign(data.begin(), data.end());
    return true;
}

namespace {

// Why bytes may not be taken as the record, or empty when every recorded checksum agrees.
std::string unverified_because(const std::string &sha, const std::string *sums_sha,
                               const std::string *log_sha) {
    // One recorded checksum is enough to verify a record, but where both exist both must match:
    // agreement with sums does not outweigh a different value in the log. With neither, the record
    // is not accepted, however whole it looks.
    if (!sums_sha && !log_sha)
        return "not verified: no checksum is recorded for it";
    if ((sums_sha && *sums_sha != sha) || (log_sha && *log_sha != sha))
        return "damaged: its SHA-256 differs from the one recorded at download";
    return {};
}

const std::string *find_sum(const checksum_map &sums, const std::string &file) {
    auto it = sums.find(file);
    return it == sums.end() ? nullptr : &it->second;
}

} // namespace

checked_record check_record(const fs::path &dir, const vexrec::entry_row &e,
                            const checksum_map &sums, const checksum_map &log_sums) {
    checked_record c;
    c.entry = e;
    c.file = vexrec::record_file_name(e.index);
    // state still has its default, missing, so a file that is refused or has the wrong size is
    // reported as missing too, with problem giving the real reason.
    if (!load_record(dir, c.file, c.bytes, c.problem)) {
        c.bytes.clear();
        return c;
    }
    std::string sha = sha256_hex(c.bytes.data(), c.bytes.size());
    const std::string *sums_sha = find_sum(sums, c.file), *log_sha = find_sum(log_sums, c.file);
    c.problem = unverified_because(sha, sums_sha, log_sha);
    if (!c.problem.empty()) {
        // Also the state of a record with no recorded checksum; recorded_sha256 then stays empty,
        // which tells the two cases apart.
        c.state = record_state::damaged;
        // The checksum of the record as it was saved outlives any damage to its file.
        if (log_sha || sums_sha)
            c.recorded_sha256 = log_sha ? *log_sha : *sums_sha;
        c.bytes.clear();
    } else {
        c.state = record_state::verified;
        c.sha256 = std::move(sha);
    }
    return c;
}

// Keeps the bytes of each verified record in memory together, unlike write_outputs, which lets
// them go after each record.
std::vector<checked_record> check_records(const fs::path &dir,
                                          const std::vector<vexrec::entry_row> &entries,
                                          const checksum_map &sums, const checksum_map &log_sums) {
    std::vector<checked_record> out;
    for (const auto &e : record_entries(entries))
        out.push_back(check_record(dir, e, sums, log_sums));
    return out;
}

// Each ref points into the bytes of its checked_record, so records must be neither changed nor
// destroyed while the refs are in use.
std::vector<vexrec::record_ref> verified_refs(const std::vector<checked_record> &records) {
    std::vector<vexrec::record_ref> refs;
    for (const auto &c : records)
        if (c.state == record_state::verified)
            refs.push_back(
                {c.entry.index, c.entry.value, bool(c.entry.flags & 1), c.file, c.bytes.data()});
    return refs;
}

rebuild_report write_outputs(const fs::path &dir, const std::vector<vexrec::entry_row> &entries,
                             const nlohmann::json &info, const checksum_map &sums,
                             const checksum_map &log_sums, bool csv, bool json,
                             const folder_geo &geo, position_tally *readings_tally,
                             position_tally *series_tally) {
    // A record at a time: checked, its rows made, then its bytes let go; log.json is written
    // from a short listing of each.
    rebuild_report report;
    const std::vector<vexrec::entry_row> order = record_entries(entries);
    const folder_downloads &runs = geo.downloads();
    std::vector<logged_record> taken;
    std::vector<unlogged_record> left;
    // rows is declared before out because out is built on *rows: locals are destroyed in reverse
    // order, so out goes first.
    std::optional<folder_rows> rows;
    std::optional<folder_outputs> out;
    if (csv) {
        rows.emplace(geo, geo.geotagged());
        out.emplace(dir, *rows);
        rows->begin();
    }
    // p is the position in order, not the entry's index. taken and left both store it, so
    // write_folder_log must get this same order.
    for (size_t p = 0; p < order.size(); ++p) {
        const checked_record c = check_record(dir, order[p], sums, log_sums);
        if (c.state != record_state::verified) {
            report.problems.push_back(c.file + ": " + c.problem);
            left.push_back({p, c.state == record_state::damaged, c.problem, c.recorded_sha256});
            continue;
        }
        const vexrec::meas_fields fields = vexrec::decode_record(c.bytes.data());
        // The run is looked up only when runs.kept is set; otherwise the record is logged without
        // one.
        taken.push_back(
            {p, c.sha256, fields.type, runs.kept ? runs.run_of(c.file) : std::optional<size_t>()});
        ++report.records;
        if (csv) {
            // This ref points into c.bytes, which ends with this pass of the loop, so the rows
            // must not hold on to it.
            rows->add(
                {c.entry.index, c.entry.value, bool(c.entry.flags & 1), c.file, c.bytes.data()},
                fields);
            out->drain();
        }
    }
    report.wanted = order.size();
    if (csv) {
        // end has to come before commit, and the tallies are read only after both. Without csv no
        // rows are made and the callers' tallies stay untouched.
        rows->end();
        out->commit(info);
        if (readings_tally)
            *readings_tally = rows->readings_tally();
        if (series_tally)
            *series_tally = rows->series_tally();
    }
    // Written after the CSV commit, so log.json is not rewritten when that throws. With 100
    // entries, 40 of them holding a record and 2 of those damaged, it gets 100 as the entry count
    // and false for complete, while the report says 38 records of 40 wanted.
    if (json)
        write_folder_log(dir, info, entries.size(), report.problems.empty(), order, taken, left,
                         runs);
    return report;
}

} // namespace vexmo

// SPDX-License-Identifier: MIT
// vexmo export and print: work on a downloaded folder, no instrument needed.
#include <algorithm>
#include <cstdio>

#include "commands.h"
#include "console.h"
#include "exit_codes.h"
#include "folder_geo.h"
#include "folder_lock.h"
#include "locked_folder.h"
#include "folder_text.h"
#include "meas_record.h"
#include "record_print.h"
#include "saved_folder.h"
#include "saved_log.h"
#include "standard_input.h"
#include "utf8_path.h"

namespace vexmo {

namespace {

// Uses the overload that reports through ec instead of throwing. A missing path or a failed lookup
// gives false, and cmd_print then tries the path as a folder.
bool is_file_path(const fs::path &path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The checksums a folder recorded for its records, as export takes them; a log.json that cannot
// be read leaves SHA256SUMS alone to vouch for them.
struct recorded_sums {
    checksum_map sums, log_sums;
};
recorded_sums read_recorded_sums(const fs::path &dir) {
    recorded_sums out;
    log_for_rewrite log;
    std::string problem;
    switch (read_saved_log_for_rewrite(dir, log, problem)) {
    case saved_log::ok:
        out.log_sums = std::move(log.sums);
        break;
    case saved_log::unreadable:
        note(path_utf8(dir / "log.json") + " cannot be read (" + problem +
             "): records are checked against SHA256SUMS alone");
        break;
    case saved_log::absent:
        break;
    }
    out.sums = read_checksums(dir);
    return out;
}

// Printed only when verified, as export takes a record; else said on stderr. False when not.
bool print_checked(const fs::path &dir, const vexrec::entry_row &entry, const recorded_sums &r) {
    for (const auto &c : check_records(dir, {entry}, r.sums, r.log_sums)) {
        if (c.state != record_state::verified) {
            std::fflush(stdout);
            error(c.file + ": " + c.problem);
            return false;
        }
        vexrec::print_record(stdout, c.bytes.data());
    }
    return true;
}

// A record file of a download folder (DIR/meas/) is checked as the folder's own; one elsewhere
// has nothing to be checked against and is printed as it is.
int print_file(const fs::path &path) {
    std::vector<uint8_t> bytes;
    std::string problem;
    if (!load_record(path.parent_path(), path_utf8(path.filename()), bytes, problem)) {
        error(path_utf8(path) + ": " + problem);
        return exit_failure;
    }
    const fs::path dir = path.parent_path().parent_path();
    std::vector<vexrec::entry_row> entries;
    std::string ignored;
    if (path.parent_path().filename() == "meas" && read_entries(dir, entries, ignored)) {
        const std::string file = "meas/" + path_utf8(path.filename());
        for (const auto &e : record_entries(entries))
            if (vexrec::record_file_name(e.index) == file)
                return print_checked(dir, e, read_recorded_sums(dir)) ? exit_ok : exit_incomplete;
    }
    vexrec::print_record(stdout, bytes.data());
    return exit_ok;
}

// "-": one record sent on standard input, with nothing to check it against.
int print_standard_input() {
    std::string data, problem;
    if (!read_standard_input(vexrec::record_size, &data, &problem)) {
        error(problem);
        return exit_failure;
    }
    if (data.size() != vexrec::record_size) {
        error("standard input: " +
              (data.size() > vexrec::record_size ? "more than " + std::to_string(data.size() - 1)
                                                 : std::to_string(data.size())) +
              " bytes where a record has " + std::to_string(vexrec::record_size));
        return exit_failure;
    }
    vexrec::print_record(stdout, reinterpret_cast<const uint8_t *>(data.data()));
    return exit_ok;
}

} // namespace

int rebuild_folder(const fs::path &dir, const std::string &format, const time_choice &time,
                   bool announce) {
    std::vector<vexrec::entry_row> entries;
    auto lock = lock_folder_entries(dir, "export", entries);
    if (!lock)
        return exit_failure;
    try {
        bool csv = format != "json", json = format != "csv";
        // SHA256SUMS first: log.json's checksums that agree with it need not be held too.
        checksum_map sums;
        std::string sums_problem;
        const bool sums_read = read_checksums(dir, sums, sums_problem);
        log_for_rewrite log;
        std::string log_problem;
        saved_log state = read_saved_log_for_rewrite(dir, log, log_problem, sums);
        // The instrument, the download time and the folder's time and place, kept across
        // rebuilds.
        nlohmann::json info = state == saved_log::ok ? log_info(log.doc) : nlohmann::json::object();
        checksum_map log_sums = std::move(log.sums);
        folder_downloads downloads = state == saved_log::ok
                                         ? read_downloads(log.doc, log.runs)
                                         : read_downloads(nlohmann::json::object());
        log = {};
        // Rewriting a log.json that cannot be read would lose the instrument it names.
        bool keep_log = state == saved_log::unreadable;
        // Options given now are kept for every later rewrite.
        if (time.given)
            info["time"] = time_member(time);
        std::vector<std::string> problems;
        const folder_geo geo = folder_geo::load(dir, info, std::move(downloads), nullptr, problems);
        if (announce && !geo.time_note().empty())
            note(geo.time_note());
        if (!sums_read)
            error(sums_problem + "; its checksums are not used");
        rebuild_report report =
            write_outputs(dir, entries, info, sums, log_sums, csv, json && !keep_log, geo);
        problems.insert(problems.end(), report.problems.begin(), report.problems.end());
        for (const auto &p : problems)
            error(p);
        if (keep_log)
            error(path_utf8(dir / "log.json") + " cannot be read (" + log_problem +
                  "): it is left as it is, and records are checked against SHA256SUMS alone" +
                  (csv ? "; the CSV files are rebuilt" : "") +
                  (time.given ? "; the time options given are not kept" : ""));
        if (announce)
            note("exported " + std::to_string(report.records) + " of " +
                 std::to_string(report.wanted) + " records in " + path_utf8(dir));
        return problems.empty() && !keep_log ? exit_ok : exit_incomplete;
    } catch (const std::exception &ex) {
        error(ex.what());
        return exit_failure;
    }
}

int cmd_export(const std::string &dir_text, const std::string &format, const time_choice &time) {
    return rebuild_folder(utf8_path(dir_text), format, time, true);
}

int cmd_print(const std::string &path_text) {
    if (path_text == "-")
        return print_standard_input();
    fs::path path = utf8_path(path_text);
    if (is_file_path(path))
        return print_file(path);
    std::error_code ec;
    if (!fs::is_directory(path, ec)) {
        error(path_text + ": no such file or folder");
        return exit_failure;
    }
    std::vector<vexrec::entry_row> entries;
    std::string problem;
    if (!read_entries(path, entries, problem)) {
        error(problem);
        return exit_failure;
    }
    // One record in memory at a time, however long the log.
    const recorded_sums sums = read_recorded_sums(path);
    int missing = 0;
    for (const auto &e : record_entries(entries))
        if (!print_checked(path, e, sums))
            ++missing;
    return missing ? exit_incomplete : exit_ok;
}

} // namespace vexmo

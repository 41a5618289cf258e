// SPDX-License-Identifier: MIT
#include "folder_print.h"

#include <filesystem>
#include <vector>

#include "exit_codes.h"
#include "meas_record.h"
#include "messages.h"
#include "record_print.h"
#include "saved_folder.h"
#include "saved_log.h"
#include "utf8_path.h"

namespace vexmo {

namespace {

using text_out = std::function<void(const std::string &)>;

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

// Printed only when verified, as export takes a record; else said. False when not.
bool print_checked(const fs::path &dir, const vexrec::entry_row &entry, const recorded_sums &r,
                   const text_out &out) {
    for (const auto &c : check_records(dir, {entry}, r.sums, r.log_sums)) {
        if (c.state != record_state::verified) {
            error(c.file + ": " + c.problem);
            return false;
        }
        out(vexrec::record_text(c.bytes.data()));
    }
    return true;
}

// A record file of a download folder (DIR/meas/) is checked as the folder's own; one elsewhere
// has nothing to be checked against and is printed as it is.
int print_file(const fs::path &path, const text_out &out) {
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
                return print_checked(dir, e, read_recorded_sums(dir), out) ? exit_ok
                                                                           : exit_incomplete;
    }
    out(vexrec::record_text(bytes.data()));
    return exit_ok;
}

} // namespace

int print_records(const std::string &path_text, const text_out &out) {
    fs::path path = utf8_path(path_text);
    if (is_file_path(path))
        return print_file(path, out);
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
        if (!print_checked(path, e, sums, out))
            ++missing;
    return missing ? exit_incomplete : exit_ok;
}

} // namespace vexmo

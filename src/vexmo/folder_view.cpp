// SPDX-License-Identifier: MIT
#include "folder_view.h"

#include <sstream>

#include "saved_log.h"

namespace vexmo {

// Reads a downloaded folder into memory and turns it into CSV text. Only an unreadable entry table
// stops the reading; every other trouble becomes a line in problems. Each record is checked
// against the sums from SHA256SUMS and from log.json, and its state later decides whether its
// readings reach the text.
bool read_folder_view(const fs::path &dir, folder_view &out, std::string &problem) {
    out = {};
    if (!read_entries(dir, out.table, problem))
        return false;
    checksum_map sums;
    std::string why;
    if (!read_checksums(dir, sums, why))
        out.problems.push_back(why + "; its checksums are not used");
    nlohmann::json log;
    std::string log_problem;
    saved_log state = read_saved_log(dir, log, log_problem);
    // A log that was not read well gives no sums, so nothing half-read takes part in the check.
    checksum_map log_sums = state == saved_log::ok ? log_checksums(log) : checksum_map{};
    out.records = check_records(dir, out.table, sums, log_sums);
    for (const auto &r : out.records)
        if (r.state != record_state::verified)
            out.problems.push_back(r.file + ": " + r.problem);
    if (state == saved_log::unreadable)
        out.problems.push_back((dir / "log.json").string() + " cannot be read (" + log_problem +
                               "): records are checked against SHA256SUMS alone");
    return true;
}

// Readings and series come from verified records alone, while entries lists the whole table,
// including records that failed the check.
std::string folder_table_text(const folder_view &view, folder_table table) {
    std::ostringstream text;
    switch (table) {
    case folder_table::readings:
        vexrec::write_readings_csv(text, verified_refs(view.records));
        break;
    case folder_table::series:
        vexrec::write_series_csv(text, verified_refs(view.records));
        break;
    case folder_table::entries:
        vexrec::write_entries_csv(text, view.table);
        break;
    }
    return text.str();
}

} // namespace vexmo

// SPDX-License-Identifier: MIT
#include "folder_view.h"

#include <sstream>

#include "folder_rows.h"
#include "saved_log.h"
#include "utf8_path.h"

namespace vexmo {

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
    checksum_map log_sums = state == saved_log::ok ? log_checksums(log) : checksum_map{};
    out.records = check_records(dir, out.table, sums, log_sums);
    for (const auto &r : out.records)
        if (r.state != record_state::verified)
            out.problems.push_back(r.file + ": " + r.problem);
    out.geo = folder_geo::load(dir, state == saved_log::ok ? log : nlohmann::json(), nullptr,
                               out.problems);
    if (state == saved_log::unreadable)
        out.problems.push_back(path_utf8(dir / "log.json") + " cannot be read (" + log_problem +
                               "): records are checked against SHA256SUMS alone");
    return true;
}

std::string folder_table_text(const folder_view &view, folder_table table) {
    if (table == folder_table::entries) {
        std::ostringstream text;
        vexrec::write_entries_csv(text, view.table);
        return text.str();
    }
    const folder_file_kind kind = table == folder_table::readings ? folder_file_kind::readings_csv
                                                                  : folder_file_kind::series_csv;
    folder_rows rows(view.geo, false);
    rows.begin();
    for (const auto &r : verified_refs(view.records))
        rows.add(r, vexrec::decode_record(r.bytes));
    return std::move(rows.text(kind));
}

} // namespace vexmo

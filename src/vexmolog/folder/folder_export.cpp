// SPDX-License-Identifier: MIT
#include "folder_export.h"

#include <string>
#include <vector>

#include "exit_codes.h"
#include "folder_downloads.h"
#include "folder_text.h"
#include "locked_folder.h"
#include "messages.h"
#include "saved_folder.h"
#include "saved_log.h"
#include "utf8_path.h"
#include "log_json.h"

namespace vexmo {

namespace fs = std::filesystem;

// Rebuilds a folder's output files from its records while holding the folder's lock. The checksums
// and the old log.json are read first, and what must survive is taken out of them: the instrument
// info, the log's own checksums and the runs that time the records. These feed folder_geo and then
// write_outputs. An exception or a lock not obtained gives exit_failure; problems found on the way
// let the rebuild go on and give exit_incomplete.
int export_folder(const fs::path &dir, export_format format, const time_choice &time,
                  bool announce) {
    std::vector<vexrec::entry_row> entries;
    // Fills entries too, and stays in scope until the function returns, so the reads and the
    // rewrite happen under one lock.
    auto lock = lock_folder_entries(dir, "export", entries);
    if (!lock)
        return exit_failure;
    try {
        // The format all makes both true, since each flag only excludes the other format.
        const bool csv = format != export_format::json, json = format != export_format::csv;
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
        // Without a usable log.json this gives one run with no values, which run_of returns for
        // every file.
        folder_downloads downloads = state == saved_log::ok
                                         ? read_downloads(log.doc, log.runs)
                                         : read_downloads(nlohmann::json::object());
        // Releases the parsed log before the rebuild; info, log_sums and downloads have to be
        // taken out above this line.
        log = {};
        // Rewriting a log.json that cannot be read would lose the instrument it names.
        bool keep_log = state == saved_log::unreadable;
        // Options given now are kept for every later rewrite.
        if (time.given)
            info[log_member::time] = time_member(time);
        std::vector<std::string> problems;
        const folder_geo geo = folder_geo::load(dir, info, std::move(downloads), nullptr, problems);
        if (announce && !geo.time_note().empty())
            note(geo.time_note());
        if (!sums_read)
            error(sums_problem + "; its checksums are not used");
        // With an unreadable log.json and the json format, both output flags are false here.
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

} // namespace vexmo

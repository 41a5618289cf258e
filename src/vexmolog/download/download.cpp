// SPDX-License-Identifier: MIT
#include "download.h"

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>

#include "conn_target.h"
#include "download_outputs.h"
#include "exit_codes.h"
#include "folder_downloads.h"
#include "folder_geo.h"
#include "folder_lock.h"
#include "instrument.h"
#include "log_continuity.h"
#include "log_json.h"
#include "log_table.h"
#include "meas_record.h"
#include "messages.h"
#include "record_fetch.h"
#include "record_reader.h"
#include "saved_folder.h"
#include "session.h"
#include "sha256.h"
#include "utf8_path.h"

namespace vexmo {

namespace {

// Records already in the folder that need no fetching: the entry still holds the value it held
// when the file was saved, and the file is whole and matches its checksum. Each one's rows and
// listing are made from the bytes read for that check, so it is read only once.
checksum_map still_valid(const fs::path &dir, const std::vector<vexrec::entry_row> &order,
                         download_outputs &outputs) {
    checksum_map sums = read_checksums(dir), kept;
    std::vector<vexrec::entry_row> before;
    std::string problem;
    std::error_code ec;
    if (!folder_entries(dir, before, problem) &&
        fs::exists(fs::symlink_status(dir / "entries.csv", ec)))
        note(problem + "; every record is fetched again");
    std::map<int32_t, uint32_t> value_before;
    for (const auto &e : before)
        value_before[e.index] = e.value;
    std::vector<uint8_t> bytes;
    for (size_t position = 0; position < order.size(); ++position) {
        const auto &e = order[position];
        std::string file = vexrec::record_file_name(e.index);
        auto sum = sums.find(file);
        auto was = value_before.find(e.index);
        if (sum == sums.end() || was == value_before.end() || was->second != e.value)
            continue;
        if (!load_record(dir, file, bytes, problem)) {
            if (problem != "missing")
                note(file + ": " + problem + "; fetched again");
            continue;
        }
        if (sha256_hex(bytes.data(), bytes.size()) != sum->second) {
            note(file + ": changed since it was saved; fetched again");
            continue;
        }
        kept[file] = sum->second;
        outputs.kept(position, bytes.data(), sum->second);
    }
    return kept;
}

// meas/ as a directory of its own: one that is a link would put the records elsewhere.
bool make_meas_folder(const fs::path &meas, std::string &problem) {
    std::string why;
    if (file_io::make_folder(meas, why))
        return true;
    problem = why == "a symbolic link"
                  ? path_utf8(meas) + " is a symbolic link; a download folder keeps its records in "
                                      "a folder of its own"
                  : "cannot create " + path_utf8(meas) + ": " + why;
    return false;
}

// A write failed while records came (a full disk, a file held open): the records already
// saved stay, log.json is made to list exactly them, and the same command finishes the rest.
int salvage_run(const fs::path &dir, const nlohmann::json &info, size_t entries, size_t total,
                download_outputs &outputs, const std::string &cause) {
    error(cause);
    std::string listing = "; log.json lists them";
    try {
        outputs.salvage(info, entries);
    } catch (const std::exception &ex) {
        error(ex.what());
        listing = "; SHA256SUMS lists them, but log.json could not be brought up to date";
    }
    try {
        flush_folder(dir);
    } catch (const std::exception &ex) {
        error(ex.what());
    }
    // A file held open can fail the rename of one output after others were renamed.
    std::string rewritten = "the readings and series files were not rewritten";
    if (const auto &done = outputs.replaced(); !done.empty()) {
        rewritten.clear();
        for (const auto &name : done)
            rewritten += (rewritten.empty() ? "" : ", ") + name;
        rewritten += std::string(done.size() == 1 ? " was" : " were") +
                     " rewritten, the other readings and series files were not";
    }
    error("saved " + std::to_string(outputs.taken()) + " of " + std::to_string(total) +
          " records in " + path_utf8(dir) + listing + "; " + rewritten +
          ". Once the cause above is put right (room on the disk, a file closed), run the same "
          "command again to finish");
    return exit_incomplete;
}

int open_session(const download_request &rq, std::unique_ptr<session> &s) {
    if (!rq.handle)
        return session::open(rq.conn, nullptr, s);
    std::string conn, why;
    if (!resolve_conn(rq.conn, conn, why)) {
        error(why);
        return exit_usage;
    }
    return session::adopt(*rq.handle, conn, s);
}

// The records of the instrument's table fetched into dir, the session open and the folder
// locked.
int fetch_log(const download_request &rq, session &s, const fs::path &dir,
              const nlohmann::json &info, const nlohmann::json &before,
              const std::vector<vexrec::entry_row> &table, record_reader &reader) {
    auto order = record_entries(table);
    const int64_t total = int64_t(order.size());
    auto progress = [&](int64_t done, int64_t bytes) {
        if (rq.progress)
            rq.progress(done, total, bytes);
    };

    // The rows' UTC times and positions follow the options stored with the folder, each by the
    // download that fetched it: kept records by their earlier one, the rest by this run.
    std::vector<std::string> geo_problems;
    const folder_geo geo =
        folder_geo::load(dir, info, downloads_for_run(before, info), nullptr, geo_problems);
    for (const auto &p : geo_problems)
        error(p);
    if (!geo.time_note().empty())
        note(geo.time_note());
    download_outputs outputs(dir, order, geo);
    checksum_map sums = rq.force ? checksum_map{} : still_valid(dir, order, outputs);
    // From here on log.json names the instrument and lists only what is verified, with
    // "complete": false until the last record is in; a run cut at any point leaves it true.
    outputs.write_start_log(info, table.size());
    // Stale lines go before anything new is fetched, and the table is the one now read.
    write_checksums(dir, sums);
    std::ostringstream entries_csv;
    vexrec::write_entries_csv(entries_csv, table);
    write_text_atomic(dir / "entries.csv", entries_csv.str());

    note(std::to_string(order.size()) + " records on " + s.serial() + ", " +
         std::to_string(sums.size()) + " already in " + path_utf8(dir));
    int64_t done = int64_t(sums.size()), fetched = 0, not_reached = 0;
    std::vector<std::string> failures;
    bool link_gone = false, interrupted = false;
    fetch_link link;
    link.reconnect_wait_s = std::max(0, rq.wait_s);
    progress(done, 0);
    // Kept records are still reached after a stop, so that their rows keep their place.
    std::vector<uint8_t> bytes(vexrec::record_size);
    checksum_appender new_sums(dir);
    rebuild_report report;
    try {
        for (size_t position = 0; position < order.size(); ++position) {
            const auto &e = order[position];
            std::string file = vexrec::record_file_name(e.index);
            if (sums.count(file)) {
                outputs.reached_kept(position);
                continue;
            }
            if (!interrupted && s.cancelled())
                interrupted = true;
            if (interrupted || link_gone) {
                not_reached += !interrupted;
                outputs.not_taken(position);
                continue;
            }
            read_failure failure;
            const bool whole = fetch_record(s, reader, e, bytes, failure, &link);
            link_gone = link.link_gone;
            if (!whole) {
                std::string cause = failure.cause;
                if (failure.result != 0)
                    cause += ": " + explain(failure.result);
                failures.push_back(file + ": " + cause);
                if (!link_gone)
                    error(file + ": " + cause + "; going on with the next record");
                outputs.not_taken(position);
                continue;
            }
            std::string sha = sha256_hex(bytes.data(), bytes.size());
            write_file_atomic(dir / file, bytes.data(), bytes.size());
            try {
                new_sums.add(file, sha);
            } catch (const std::exception &) {
                // A record without its checksum line is never trusted; better gone than unlisted.
                remove_folder_file(dir / file);
                throw;
            }
            sums[file] = sha;
            outputs.fetched(position, bytes.data(), sha);
            ++done;
            ++fetched;
            progress(done, link.moved);
        }
        new_sums.close();
        write_checksums(dir, sums);
        report = outputs.finish(info, table.size());
        flush_folder(dir);
    } catch (const refused_target_error &ex) {
        // Still listed truly, but a planted link stays until someone removes it.
        salvage_run(dir, info, table.size(), order.size(), outputs, ex.what());
        return exit_failure;
    } catch (const std::exception &ex) {
        return salvage_run(dir, info, table.size(), order.size(), outputs, ex.what());
    }
    if (interrupted) {
        error("interrupted: saved " + std::to_string(report.records) + " of " +
              std::to_string(order.size()) + " records in " + path_utf8(dir) +
              "; run the same command again to fetch the rest");
        return exit_incomplete;
    }
    note("saved " + std::to_string(report.records) + " of " + std::to_string(order.size()) +
         " records in " + path_utf8(dir) + " (" + std::to_string(fetched) + " fetched, " +
         std::to_string(reader.requests()) + " read requests)");
    if (!failures.empty() || not_reached) {
        for (const auto &f : failures)
            error(f);
        if (link_gone)
            error("the link to the instrument is lost and it did not come back" +
                  std::string(rq.wait_s ? "" : " (--wait 0)") + "; " + std::to_string(not_reached) +
                  " more records were not fetched");
        error(std::to_string(failures.size() + size_t(not_reached)) + " of " +
              std::to_string(order.size()) +
              " records are missing; run the same command again to fetch only those");
        return exit_incomplete;
    }
    return geo_problems.empty() ? exit_ok : exit_incomplete;
}

// The folder a download goes to, locked, with its log.json's kept members in before. Without
// -o it is the one named after the serial number, or the first of its numbered siblings that is
// free or holds the instrument's log as it is now; an -o folder holding another log is refused.
int choose_folder(const download_request &rq, session &s, record_reader &reader,
                  const std::vector<vexrec::entry_row> &table, fs::path &dir,
                  std::unique_ptr<folder_lock> &lock, nlohmann::json &before) {
    const bool ours = rq.dir.empty();
    const fs::path first = ours ? utf8_path(folder_name_for(s.serial())) : utf8_path(rq.dir);
    for (int n = 1;; ++n) {
        dir = n == 1 ? first : utf8_path(path_utf8(first) + "-" + std::to_string(n));
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) {
            error("cannot create " + path_utf8(dir) + ": " + ec.message());
            return exit_failure;
        }
        std::string problem;
        lock = folder_lock::take(dir, problem);
        if (!lock) {
            error(problem);
            return exit_failure;
        }
        if (!make_meas_folder(dir / "meas", problem)) {
            error(problem);
            return exit_failure;
        }
        // A folder holds one instrument's log: records of another with the same entry values
        // would otherwise pass for this one's.
        std::string owner = folder_other_owner(dir, s.serial(), &before);
        if (!owner.empty()) {
            if (ours) {
                note(path_utf8(dir) + " holds the log of " + owner + "; it stays as it is");
                continue;
            }
            error(path_utf8(dir) + " holds the log of " + owner + ", not of " + s.serial() +
                  "; choose another folder with -o");
            return exit_failure;
        }
        folder_verdict v = judge_folder(dir, before, s, reader, table);
        switch (v.fit) {
        case folder_fit::free:
        case folder_fit::continues:
            if (n > 1)
                note("this log of " + s.serial() + " goes to " + path_utf8(dir));
            return exit_ok;
        case folder_fit::failed:
            error(v.reason + (v.result ? ": " + explain(v.result) : std::string()) +
                  "; nothing was written");
            return s.link_lost(v.result) ? exit_incomplete : exit_command;
        case folder_fit::other_log:
            break;
        }
        if (!ours) {
            error(path_utf8(dir) + " holds an earlier log of " + s.serial() + ": " + v.reason +
                  ". It stays as it is and nothing was written; download this log into a folder "
                  "of its own, for example -o " +
                  path_utf8(free_sibling(dir)));
            return exit_failure;
        }
        note(path_utf8(dir) + " holds an earlier log of " + s.serial() + " (" + v.reason +
             "); it stays as it is");
    }
}

int download_with(const download_request &rq, session &s, std::string &dir_out) {
    nlohmann::json info = {
        {log_member::instrument, describe_instrument(s.handle(), s.serial(), s.conn())},
        {log_member::downloaded, utc_now_iso()}};
    std::vector<vexrec::entry_row> table;
    std::string what_failed;
    if (int32_t r = read_entry_table(s, rq.wait_s, table, what_failed)) {
        error(what_failed + " failed: " + explain(r));
        return s.link_lost(r) ? exit_incomplete : exit_command;
    }
    record_reader reader = reader_for(s);
    fs::path dir;
    std::unique_ptr<folder_lock> lock;
    nlohmann::json before;
    if (int rc = choose_folder(rq, s, reader, table, dir, lock, before))
        return rc;
    dir_out = path_utf8(dir);
    // The time options and the geotag chosen for the folder outlive a repeat download; time
    // options given now replace the stored ones, so the rows are made with them the first time.
    for (const char *key : {log_member::time, log_member::geotag})
        if (auto it = before.find(key); it != before.end())
            info[key] = *it;
    if (rq.time.given)
        info["time"] = time_member(rq.time);

    // Left by a run that was cut short; never taken for a record.
    remove_stale_temporaries(dir);
    return fetch_log(rq, s, dir, info, before, table, reader);
}

} // namespace

int run_download(const download_request &rq, std::string &dir_out) {
    std::unique_ptr<session> s;
    if (int rc = open_session(rq, s))
        return rc;
    s->watch_cancel(rq.cancel);
    int rc = exit_failure;
    try {
        rc = download_with(rq, *s, dir_out);
    } catch (const std::exception &ex) {
        error(ex.what());
        rc = exit_failure;
    }
    if (rq.handle)
        *rq.handle = s->release();
    return rc;
}

} // namespace vexmo

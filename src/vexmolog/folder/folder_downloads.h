// SPDX-License-Identifier: MIT
// Which download fetched each record of a folder, and what that download measured: the
// instrument clock's offset and the computer's zone and UTC offset at that moment. log.json keeps
// them as "downloads" (one object a run that saved a record) and each record's "download" (its
// index there), so that a later download with another clock offset re-times none of the
// earlier readings.
#ifndef VEXMO_FOLDER_DOWNLOADS_H
#define VEXMO_FOLDER_DOWNLOADS_H

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "nlohmann/json.hpp"

namespace vexmo {

// A "downloads" object for the run whose log.json members info holds: its "downloaded" and, of
// its "instrument", "clock_offset_s", "computer_utc_offset_s" and "computer_time_zone" where
// present, as they are.
nlohmann::json download_entry(const nlohmann::json &info);

// The downloads a folder's rows are timed by. runs[0 .. listed) are log.json's "downloads" as
// they stand; after them come the runs log.json does not list: the one whose values
// "instrument" holds (it wrote log.json last, so a record that log.json does not list, saved by
// a run that was cut, is its), and during a download this run.
struct folder_downloads {
    std::vector<nlohmann::json> runs;
    size_t listed = 0;
    // log.json has "downloads": its records are written with their "download".
    bool kept = false;
    // Each record log.json lists, by file: its run, or nullopt when its "download" is missing,
    // malformed or out of range.
    std::map<std::string, std::optional<size_t>> of_file;
    size_t unlisted = 0;               // the run of a record log.json does not list
    std::set<size_t> unusable;         // listed runs not as download writes them
    std::vector<std::string> problems; // one line each, as export says them

    // The run that fetched file; nullopt when log.json gives it none usable.
    std::optional<size_t> run_of(const std::string &file) const;
};

// From a parsed log.json (an empty object when there is none). A log without "downloads"
// (written before they were kept) holds one run, with the values "instrument" holds, for every
// record.
folder_downloads read_downloads(const nlohmann::json &log);

// What read_downloads takes of a "records" item whose "file" is a string: the file and its
// "download" member, if any.
struct record_run {
    std::string file;
    std::optional<nlohmann::json> download;
};
// The record_run of item; false when it has none (not an object, or no file named).
bool record_run_of(const nlohmann::json &item, record_run &out);
// The same from log's members and its records, taken apart from it (log's own are not read).
folder_downloads read_downloads(const nlohmann::json &log, const std::vector<record_run> &records);

// For a download into a folder whose earlier log.json is before (null when there was none):
// the earlier runs, then the earlier "instrument" run for the kept records it does not list,
// then this run, for what it fetches (with no earlier log.json, this run alone, for all).
folder_downloads downloads_for_run(const nlohmann::json &before, const nlohmann::json &info);

// The "download" members log.json is rewritten with, and its "downloads": records is the file
// of every record taken, in order; an index for each (nullopt: none usable, the member is left
// out). Runs not listed before are written only when a record is theirs, in their order.
struct downloads_written {
    nlohmann::json list = nlohmann::json::array();
    std::vector<std::optional<size_t>> index;
};
downloads_written write_downloads(const folder_downloads &downloads,
                                  const std::vector<std::optional<size_t>> &record_runs);

} // namespace vexmo

#endif

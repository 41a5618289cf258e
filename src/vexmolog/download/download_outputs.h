// SPDX-License-Identifier: MIT
// What a download makes of its records as they come: readings.csv and series.csv (and a
// geotagged folder's GeoJSON and KML files) grow a record at a time (rows in download order, as
// export writes them), and log.json is written from a short listing of each record, so nothing
// is read again at the end. No record's bytes are held past the call that brings them, but for
// kept ones waiting their turn in a bounded record_spool.
#ifndef VEXMO_DOWNLOAD_OUTPUTS_H
#define VEXMO_DOWNLOAD_OUTPUTS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "folder_geo.h"
#include "folder_log.h"
#include "folder_rows.h"
#include "record_spool.h"
#include "saved_folder.h"

namespace vexmo {

class download_outputs {
public:
    // order: the records the entries name, in download order (record_entries); geo gives the
    // rows their UTC times and positions and must outlive this. With downloads kept
    // (downloads_for_run), a kept record is timed by the download geo gives for its file, a
    // fetched one by this run (the last of geo's downloads), and log.json lists them so.
    download_outputs(const fs::path &dir, std::vector<vexrec::entry_row> order,
                     const folder_geo &geo);

    // Before the fetching, in ascending position: the record at position, kept from an earlier
    // run, with its record_size bytes and their checksum. Its rows go to the outputs at once
    // when every record before it is kept too; else its bytes wait in the spool and its rows
    // are made when it is reached.
    void kept(size_t position, const uint8_t *bytes, const std::string &sha256);
    // log.json listing only the kept records, "complete": false.
    void write_start_log(const nlohmann::json &info, size_t entries);

    // Then each position once, in ascending order: a kept one reached, one fetched (record_size
    // bytes and their checksum), or one not taken (its file, if any, is looked at to tell
    // missing from damaged).
    void reached_kept(size_t position);
    void fetched(size_t position, const uint8_t *bytes, const std::string &sha256);
    void not_taken(size_t position);

    // The CSV files renamed into place and log.json written, with what was taken.
    rebuild_report finish(const nlohmann::json &info, size_t entries);
    // After a write that failed at any point before finish ended: the outputs' temporaries
    // removed (the files in place are left as they were, and the room they took is free again)
    // and log.json written, listing every record taken so far and "complete": false, so the
    // folder stays true to what it holds. Throws when log.json cannot be written either.
    rebuild_report salvage(const nlohmann::json &info, size_t entries);
    // Records listed so far: kept ones and those fetched, each with its file and checksum line.
    size_t taken() const { return taken_.size(); }
    // The output files already renamed into place when a later one failed (one held open).
    const std::vector<std::string> &replaced() const { return outputs_.replaced(); }

private:
    using listed = logged_record;
    using unlisted = unlogged_record;
    void emit(size_t position, const uint8_t *bytes, const vexrec::meas_fields &f,
              std::optional<size_t> run);
    std::optional<size_t> kept_run(size_t position) const;
    void write_log(const nlohmann::json &info, size_t entries, const std::vector<listed> &taken,
                   const std::vector<unlisted> &left, bool outputs_whole = true);
    unlisted look_at(size_t position) const;
    void sort_taken(); // into position order, for log.json
    // What finish and salvage report: the records taken, and a line for each one in left.
    rebuild_report report_of(const std::vector<unlisted> &left) const;

    const folder_geo &geo_;
    fs::path dir_;
    std::vector<vexrec::entry_row> order_;
    folder_rows rows_;
    folder_outputs outputs_;
    size_t leading_kept_ = 0; // positions 0 .. leading_kept_ - 1 are kept, rows already out
    // Bytes of kept records past the first gap, in order.
    record_spool spool_;
    std::vector<listed> taken_;
    std::vector<unlisted> left_;
};

} // namespace vexmo

#endif

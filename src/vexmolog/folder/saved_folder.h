// SPDX-License-Identifier: MIT
// A downloaded log on disk: record files under meas/, the entry table (entries.csv), the
// checksums of the records (SHA256SUMS, as sha256sum writes them), and what is made from them
// (readings.csv, series.csv, log.json).
#ifndef VEXMO_SAVED_FOLDER_H
#define VEXMO_SAVED_FOLDER_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "file_io.h"
#include "folder_text.h"
#include "nlohmann/json.hpp"
#include "record_csv.h"

namespace vexmo {

namespace fs = std::filesystem;

class folder_geo;
struct position_tally;

// Every entry that holds a record (value not 0), in ascending value, then index: the order
// vexmoint-test downloads in, except that 0xFFFFFFFF is fetched too, last, where vexmoint-test's
// scan never reaches it.
std::vector<vexrec::entry_row> record_entries(const std::vector<vexrec::entry_row> &table);

// A folder name made of the serial number's safe characters, so that an instrument cannot
// point the download anywhere else.
std::string folder_name_for(const std::string &serial);

// Writes data to path through a temporary file renamed into place once it is whole, so no
// reader ever sees part of it. The temporary file is new, uniquely named beside path and made
// without following a link; a path that is a link, a directory or a device is refused. Throws
// std::runtime_error naming the file and the cause.
// Nothing is forced to disk here: a record is only trusted again when it matches its line in
// SHA256SUMS, so one lost to a power cut is fetched again, and flush_folder makes a finished
// download durable at the cost of one flush instead of one a file.
void write_file_atomic(const fs::path &path, const void *data, size_t size);
void write_text_atomic(const fs::path &path, const std::string &text);
// write_file_atomic's two halves, for a file written in parts: the new temporary beside path
// holding data (same refusals and throws), and its rename over path, which removes it and
// throws when the rename fails.
fs::path create_temporary(const fs::path &path, const void *data, size_t size);
void commit_temporary(const fs::path &part, const fs::path &path);
// The message of a temporary that could not be renamed over path. held: another program holds
// path open (a spreadsheet showing readings.csv on Windows), so it names path and says that
// closing it and running the same command again finishes the job.
std::string replace_failure_text(const fs::path &part, const fs::path &path,
                                 const std::string &cause, bool held);
// Unlinks a folder file (never through a link); one already gone is no failure.
void remove_folder_file(const fs::path &path);
// What write_file_atomic and create_temporary throw for a target that is a link, a directory or
// a device: a person must remove it, so running again alone does not help.
struct refused_target_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Removes the temporary files that a cut run left in dir, dir/meas and dir/tracks; a link
// among them is unlinked, never followed.
void remove_stale_temporaries(const fs::path &dir);
void flush_folder(const fs::path &dir);

// The folder's SHA256SUMS; empty when there is none. A file that cannot be read as one is said
// on stderr and gives no checksums, so that every record is checked anew.
checksum_map read_checksums(const fs::path &dir);
// The same, for a caller that reports: false with the file and the cause in problem when
// SHA256SUMS is there but refused (see read_folder_file); sums is then empty.
bool read_checksums(const fs::path &dir, checksum_map &sums, std::string &problem);
void write_checksums(const fs::path &dir, const checksum_map &sums);
// One line added at once, so a download cut at any point keeps what it had checked.
void append_checksum(const fs::path &dir, const std::string &file, const std::string &sha);

// append_checksum for a run of records: SHA256SUMS is opened at the first line and kept open,
// each line still written whole at once. Throws std::runtime_error naming the file. Close it
// before SHA256SUMS is replaced (write_checksums).
class checksum_appender {
public:
    explicit checksum_appender(const fs::path &dir);
    void add(const std::string &file, const std::string &sha);
    void close();

private:
    fs::path path_;
    file_io::appender file_;
};

// The serial number log.json names when it is not serial; empty when it names serial or none,
// or cannot be read as JSON (said on stderr). Throws std::runtime_error when log.json is there
// but refused, since whose log the folder holds is then unknown. settings (when not null)
// receives the members that a repeat download keeps from it, looks at or times its kept records
// by: "time", "geotag", "cleared" (the mark of a verified clear), "instrument", "downloaded",
// "downloads" and "records" (an empty object when there is no log.json or it cannot be read).
std::string folder_other_owner(const fs::path &dir, const std::string &serial,
                               nlohmann::json *settings = nullptr);

// The rows of entries.csv; false with the file and the cause in problem when it is missing,
// refused or malformed.
bool read_entries(const fs::path &dir, std::vector<vexrec::entry_row> &rows, std::string &problem);

// A record file of exactly the record size, read as read_folder_file reads; false with the
// problem ("missing", a refusal, or the wrong size) otherwise.
bool load_record(const fs::path &dir, const std::string &file, std::vector<uint8_t> &bytes,
                 std::string &problem);

enum class record_state { verified, missing, damaged };

struct checked_record {
    vexrec::entry_row entry;
    std::string file; // meas/meas0003.dat
    record_state state = record_state::missing;
    std::string problem;         // why it is not verified
    std::vector<uint8_t> bytes;  // verified only: the record
    std::string sha256;          // verified only: of bytes
    std::string recorded_sha256; // damaged: the checksum recorded for it, empty when none
};

// One entry's record checked as check_records checks each.
checked_record check_record(const fs::path &dir, const vexrec::entry_row &entry,
                            const checksum_map &sums, const checksum_map &log_sums);
// Every record that entries name, in download order, checked: verified only when its bytes
// match its checksum in sums and, where log_sums holds one, in log_sums too; missing when no
// whole file is there; damaged otherwise.
std::vector<checked_record> check_records(const fs::path &dir,
                                          const std::vector<vexrec::entry_row> &entries,
                                          const checksum_map &sums, const checksum_map &log_sums);
// The verified ones, as the CSV writers take them; valid while records lives.
std::vector<vexrec::record_ref> verified_refs(const std::vector<checked_record> &records);

struct rebuild_report {
    size_t records = 0;                // taken into the outputs
    size_t wanted = 0;                 // records the entries name
    std::vector<std::string> problems; // one line each: file and cause
};

// Writes readings.csv and series.csv (csv) and log.json (json) from the record files that
// entries name. A record is taken only when check_records verifies it; the others are listed in log.json ("missing": no whole
// file; "damaged": a file that differs from its checksum or has none, with the checksum recorded
// for it) and in the report. log.json's "complete" says that every record was taken. info: the
// "instrument", "downloaded", "time" and "geotag" members of log.json, kept as given. geo gives
// each row its UTC time and position; for a geotagged folder the CSV files come with
// readings.geojson, series.geojson and readings.kml. readings and series (when not null) count
// the rows and their positions.
rebuild_report write_outputs(const fs::path &dir, const std::vector<vexrec::entry_row> &entries,
                             const nlohmann::json &info, const checksum_map &sums,
                             const checksum_map &log_sums, bool csv, bool json,
                             const folder_geo &geo, position_tally *readings = nullptr,
                             position_tally *series = nullptr);

} // namespace vexmo

#endif

// SPDX-License-Identifier: MIT
// Judges one download made through faults against a clean one of the same log: a faulty run
// may stop with a reported error, but whatever it prints must be what the clean run prints, in
// the same order, with no record missing or repeated; and every record file that vexmo download
// saves must hold the log's bytes.
#ifndef E2E_SOAK_CHECK_H
#define E2E_SOAK_CHECK_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// A clean printout cut into the parts that a failure may replace or cut short.
struct clean_printout {
    std::string devices;     // "Found devices:" and the list
    std::string connected;   // the empty lines around "Device connected."
    std::string fw_line;     // "FW version:..."
    std::string serial_line; // "Serial No:..."
    std::string time_lines;  // "Date:..." and "Time:..."
    std::string table_line;  // "Downloading entry table(...)..."
    std::string listing;     // from "Done." to the empty lines after the entries
    std::vector<std::string> records;
};

// False when text is not the printout of a complete download.
bool split_clean_printout(const std::string &text, clean_printout &out);

enum class verdict { clean, reported_error, wrong };

struct judgement {
    verdict v = verdict::wrong;
    std::string detail; // for wrong: where the printout went astray
};

judgement judge_printout(const clean_printout &clean, const std::string &out);

// Record files by name ("meas0003.dat"), with their bytes.
using record_files = std::map<std::string, std::string>;

// An entry line of the manifest that vexmo-sim --save-log writes.
struct manifest_entry {
    uint32_t index = 0;
    uint32_t value = 0;
    uint32_t flags = 0;
};

// The entries of the log saved in log_dir, in index order. Empty text on success, else what
// failed.
std::string read_manifest(const std::string &log_dir, std::vector<manifest_entry> &out);

// The records that vexmo download must fetch from a log saved by vexmo-sim --save-log: the file
// of every entry whose value is not 0 (0xFFFFFFFF included, unlike vexmoint-test). Empty text on
// success, else what failed.
std::string expected_records(const std::string &log_dir, record_files &out);

// What lies directly in dir, by name; anything but a regular file gets a text that matches no
// record.
record_files files_in(const std::string &dir);

// A run of vexmo download, by the files in its meas folder: exit 0 with every expected record
// saved exactly is clean; exit 6 with only exact records saved and one or more missing, or exit
// 4 or 5 (connection or command failed) with nothing saved, each with a "vexmo: " error on
// stderr, is a reported error. A record file that differs or has an unexpected name, a record
// missing on exit 0, exit 6 with nothing missing, exit 4 or 5 after records were saved, an exit
// without an error, or any other exit code is wrong. Names ending in ".part" are left aside: a
// file still being written says so by its name.
judgement judge_records(const record_files &expected, const record_files &written, int exit_code,
                        const std::string &err);

} // namespace e2e

#endif

// Judges the printout of one download made through faults against the printout of a clean
// download of the same log: a faulty run may stop with a reported error, but whatever it prints
// must be what the clean run prints, in the same order, with no record missing or repeated.
#ifndef E2E_SOAK_CHECK_H
#define E2E_SOAK_CHECK_H

#include <string>
#include <vector>

namespace e2e {

// A clean printout cut into the parts that a failure may replace or cut short.
struct clean_printout {
    std::string devices;      // "Found devices:" and the list
    std::string connected;    // the empty lines around "Device connected."
    std::string fw_line;      // "FW version:..."
    std::string serial_line;  // "Serial No:..."
    std::string time_lines;   // "Date:..." and "Time:..."
    std::string table_line;   // "Downloading entry table(...)..."
    std::string listing;      // from "Done." to the empty lines after the entries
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

} // namespace e2e

#endif

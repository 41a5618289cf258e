// SPDX-License-Identifier: MIT
// The folder as clear --verified must find it before the instrument's log may go: its own
// account of the log whole and true, each record on disk matching every checksum recorded for
// it, and the mark that says the log it holds was cleared.
#ifndef VEXMO_CLEAR_FOLDER_H
#define VEXMO_CLEAR_FOLDER_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "nlohmann/json.hpp"
#include "saved_folder.h"

namespace vexmo {

// What the folder says of the log: entries.csv, log.json and SHA256SUMS, each read whole.
struct folder_account {
    std::vector<vexrec::entry_row> entries;       // entries.csv
    nlohmann::json log;                           // log.json, an object
    checksum_map sums;                            // SHA256SUMS
    std::map<std::string, nlohmann::json> listed; // log.json's "records", by file
};

// Reads log.json and SHA256SUMS into account (entries already read under the folder's lock).
// False with the cause in problem when either is missing or cannot be read, or log.json does
// not name serial as its instrument.
bool read_account(const fs::path &dir, const std::string &serial, folder_account &account,
                  std::string &problem);

// Why the folder does not keep entry e's record: empty when its file is whole, matches its
// checksum in SHA256SUMS and its listing in log.json's records (entry, value, note, checksum);
// bytes then holds it.
std::string record_unkept(const fs::path &dir, const folder_account &account,
                          const vexrec::entry_row &e, std::vector<uint8_t> &bytes);

// Rewrites log.json as account.log with the member "cleared": {"time": now in UTC, "records":
// records}, every other member as it was. Throws std::runtime_error naming the file.
void mark_cleared(const fs::path &dir, const folder_account &account, size_t records);

} // namespace vexmo

#endif

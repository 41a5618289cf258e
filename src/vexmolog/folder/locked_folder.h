// SPDX-License-Identifier: MIT
// The opening of every command that rewrites a folder from its records: its lock, and its entry
// table read under it.
#ifndef VEXMO_LOCKED_FOLDER_H
#define VEXMO_LOCKED_FOLDER_H

#include <filesystem>
#include <memory>
#include <vector>

#include "folder_lock.h"
#include "record_csv.h"

namespace vexmo {

// The folder's lock with entries read under it, since a download may rewrite the table until
// the lock is had. Null, with the reason said on stderr, when dir has no readable entry table
// (command names who needs one: "export") or another command holds the folder.
std::unique_ptr<folder_lock> lock_folder_entries(const std::filesystem::path &dir,
                                                 const char *command,
                                                 std::vector<vexrec::entry_row> &entries);

} // namespace vexmo

#endif

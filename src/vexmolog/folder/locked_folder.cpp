// SPDX-License-Identifier: MIT
#include "locked_folder.h"

#include <string>

#include "messages.h"
#include "saved_folder.h"

namespace vexmo {

std::unique_ptr<folder_lock> lock_folder_entries(const std::filesystem::path &dir,
                                                 const char *command,
                                                 std::vector<vexrec::entry_row> &entries) {
    std::string problem;
    // First without the lock, so that a folder that is none says so rather than taking one.
    if (!read_entries(dir, entries, problem)) {
        error(problem + " (" + command + " needs a folder written by vexmo download)");
        return nullptr;
    }
    auto lock = folder_lock::take(dir, problem);
    if (!lock) {
        error(problem);
        return nullptr;
    }
    if (!read_entries(dir, entries, problem)) {
        error(problem);
        return nullptr;
    }
    return lock;
}

} // namespace vexmo

// SPDX-License-Identifier: MIT
#include "folder_lock.h"

#include "utf8_path.h"

namespace vexmo {

// Opens the folder as an anchor first and takes the lock second, so the lock file is reached while
// the anchor is open. The result owns both. Each way out without a lock fills problem and returns
// null, and the local anchor is then destroyed.
std::unique_ptr<folder_lock> folder_lock::take(const std::filesystem::path &dir,
                                               std::string &problem) {
    intptr_t handle = -1;
    std::string holder, error;
    auto anchor = std::make_unique<file_io::folder_anchor>();
    if (!anchor->open(dir, error)) {
        problem = "cannot open " + path_utf8(dir) + ": " + error + "; nothing was written";
        return nullptr;
    }
    switch (lock_io::lock_file(dir / lock_file_name, handle, holder, error)) {
    case lock_io::lock_result::locked:
        // The constructor is private, so make_unique cannot call it.
        return std::unique_ptr<folder_lock>(new folder_lock(handle, std::move(anchor)));
    case lock_io::lock_result::held:
        problem = path_utf8(dir) + " is in use by another vexmo" +
                  (holder.empty() ? std::string() : " (process " + holder + ")") +
                  "; nothing was written: run this again once it has ended";
        return nullptr;
    case lock_io::lock_result::failed:
        break;
    }
    problem =
        "cannot lock " + path_utf8(dir / lock_file_name) + ": " + error + "; nothing was written";
    return nullptr;
}

// The body runs before the members are destroyed, so the lock is let go while the anchor still
// exists.
folder_lock::~folder_lock() { lock_io::unlock_file(handle_); }

} // namespace vexmo

// SPDX-License-Identifier: MIT
// One writer at a time in a download folder: two commands writing into one folder at once would
// leave it a mix of both.
#ifndef VEXMO_FOLDER_LOCK_H
#define VEXMO_FOLDER_LOCK_H

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "file_io.h"

namespace vexmo {

// The lock file in every folder a command writes in; neither a record nor a checksummed file.
inline constexpr const char *lock_file_name = ".vexmo.lock";

class folder_lock {
public:
    // Opens dir once (file_io::folder_anchor: every write under it goes to the folder opened
    // while the lock lives) and locks it without waiting, or gives null with the reason in problem: another process
    // holds it (named with its process id when known), or the lock file is a link, not a
    // regular file, or cannot be made.
    static std::unique_ptr<folder_lock> take(const std::filesystem::path &dir,
                                             std::string &problem);
    ~folder_lock();
    folder_lock(const folder_lock &) = delete;
    folder_lock &operator=(const folder_lock &) = delete;

private:
    folder_lock(intptr_t handle, std::unique_ptr<file_io::folder_anchor> anchor)
        : anchor_(std::move(anchor)), handle_(handle) {}
    std::unique_ptr<file_io::folder_anchor> anchor_;
    intptr_t handle_;
};

namespace lock_io {

enum class lock_result { locked, held, failed };

// Opens path (never through a link; a regular file only) and locks it exclusively without
// waiting, then writes this process's id in it. locked: handle holds it. held: another
// process has it, its id in holder when it wrote one. failed: the cause in error.
lock_result lock_file(const std::filesystem::path &path, intptr_t &handle, std::string &holder,
                      std::string &error);
void unlock_file(intptr_t handle);

} // namespace lock_io

} // namespace vexmo

#endif

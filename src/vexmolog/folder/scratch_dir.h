// SPDX-License-Identifier: MIT
// A private directory of the system's temporary folder for a library that writes its file by
// name (libxlsxwriter, SQLite): the download folder itself is only written through our own
// files, so a folder swapped for another while we run is never written. Removed with all it
// holds on destruction.
#ifndef VEXMO_SCRATCH_DIR_H
#define VEXMO_SCRATCH_DIR_H

#include <filesystem>

namespace vexmo {

class scratch_dir {
public:
    // Throws std::runtime_error when none can be made.
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir &) = delete;
    scratch_dir &operator=(const scratch_dir &) = delete;
    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Copies from, a piece at a time, into the folder file target (through a folder_stream, which
// replaces target only when whole). Throws std::runtime_error naming the file that failed.
void copy_into_folder(const std::filesystem::path &from, const std::filesystem::path &target);

} // namespace vexmo

#endif

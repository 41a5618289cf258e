// SPDX-License-Identifier: MIT
// How a path under a folder_anchor is reached on POSIX: a directory descriptor and one name in
// it, for the *at calls.
#ifndef VEXMO_FILE_IO_POSIX_H
#define VEXMO_FILE_IO_POSIX_H

#include <filesystem>
#include <string>

namespace vexmo::file_io {

struct at_path {
    at_path() = default;
    ~at_path();
    at_path(const at_path &) = delete;
    at_path &operator=(const at_path &) = delete;
    int dir = -100;   // AT_FDCWD, or a descriptor of the folder the name is in
    std::string name; // the last component, or the whole path when no anchor holds it
    int owned = -1;   // a descriptor opened to reach dir, closed with this
};

// path as at: under an anchor of this thread, from its descriptor, each folder between opened
// without following a link; else as it is. False with errno set when a folder between cannot
// be opened (ELOOP for a link).
bool resolve(const std::filesystem::path &path, at_path &at);

} // namespace vexmo::file_io

#endif

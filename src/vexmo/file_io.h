// SPDX-License-Identifier: MIT
// The few file operations whose safety depends on the platform: creating a file that did not
// exist, appending to a file that is a regular one, and saying what is at a path without
// following a link. Everything else in a folder is written through these.
#ifndef VEXMO_FILE_IO_H
#define VEXMO_FILE_IO_H

#include <cstddef>
#include <filesystem>
#include <string>

namespace vexmo::file_io {

enum class create_result { created, exists, failed };

// Creates path as a new regular file (mode 0644 less the umask), never opening an existing file
// or a link, writes size bytes of data and closes it. exists: something is already there (a
// link included), nothing written. failed: the cause in error; a file it created is removed.
create_result create_new(const std::filesystem::path &path, const void *data, size_t size,
                         std::string &error);

// Appends text to path, creating it when absent. Refuses a link, a directory, a device or a
// FIFO (without waiting on one), with the cause in error.
bool append_regular(const std::filesystem::path &path, const std::string &text, std::string &error);

// What is at path when it is neither absent nor a regular file reached without a link: "a
// symbolic link", "a directory", "a device or FIFO"; empty otherwise.
std::string not_regular(const std::filesystem::path &path);

// Makes what was written under dir durable: one flush of its file system (nothing on Windows,
// where NTFS journals the renames and the data follows within seconds). False with the cause.
bool flush_file_system(const std::filesystem::path &dir, std::string &error);

} // namespace vexmo::file_io

#endif

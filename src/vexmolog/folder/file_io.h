// SPDX-License-Identifier: MIT
// The few file operations whose safety depends on the platform: creating a file that did not
// exist, appending to a file that is a regular one, and saying what is at a path without
// following a link. Everything else in a folder is written through these.
#ifndef VEXMO_FILE_IO_H
#define VEXMO_FILE_IO_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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

// A file kept open for appends, opened with append_regular's refusals, so that a run of
// appends costs one write each instead of an open, a check and a close.
class appender {
public:
    appender() = default;
    ~appender();
    appender(const appender &) = delete;
    appender &operator=(const appender &) = delete;

    // Opens path for appending, creating it when absent; false with the cause in error for
    // what append_regular refuses. Closes a file opened before.
    bool open(const std::filesystem::path &path, std::string &error);
    bool is_open() const { return handle_ != closed; }
    // Appends text in one write, so that a reader or a cut sees all of it or none of it where
    // the system allows (a whole small write to a local file). False with the cause.
    bool append(const std::string &text, std::string &error);
    // Closes the file; false with the cause when the close reports a failed write.
    bool close(std::string &error);

private:
    static constexpr intptr_t closed = -1;
    intptr_t handle_ = closed; // a descriptor, or a HANDLE on Windows
};

enum class rename_result { moved, not_moved, failed };

// Renames from to to only when nothing is at to. not_moved: something is there, or the file
// system cannot rename without replacing; from is left as it is. failed: the cause in error.
rename_result rename_new(const std::filesystem::path &from, const std::filesystem::path &to,
                         std::string &error);

enum class replace_result { moved, held, failed };

// Renames from to to, replacing what is there. held: another program holds to open, so it
// cannot be replaced until that program closes it (Windows; never on POSIX, where an open file
// does not stop a rename). failed: any other cause. Either way the cause is in error.
replace_result rename_replace(const std::filesystem::path &from, const std::filesystem::path &to,
                              std::string &error);

// Unlinks path without following a link at it; true when it is gone or was never there.
bool remove_file(const std::filesystem::path &path, std::string &error);

// Makes the folder path unless it is one already; false with the cause when it cannot, or when
// something else (a link included) is there.
bool make_folder(const std::filesystem::path &path, std::string &error);

// The names in the folder dir, reached without following a link; false with the cause.
bool list_names(const std::filesystem::path &dir, std::vector<std::string> &names,
                std::string &error);

// A folder opened once for a command's whole run. While it lives, every operation above (and
// read_folder_file) on a path lexically under dir, on the thread that opened it, is done
// relative to the folder opened, never by looking its path up again: a folder renamed and
// replaced by a link meanwhile cannot redirect a write. On POSIX the paths under it resolve from
// its descriptor (openat, renameat, fstatat, unlinkat, each component without following a
// link); on Windows the folder is held open without delete sharing, so it cannot be renamed or
// removed while it lives.
class folder_anchor {
public:
    folder_anchor() = default;
    ~folder_anchor();
    folder_anchor(const folder_anchor &) = delete;
    folder_anchor &operator=(const folder_anchor &) = delete;
    // False with the cause when dir cannot be opened as a folder.
    bool open(const std::filesystem::path &dir, std::string &error);

private:
    static constexpr intptr_t closed = -1;
    intptr_t handle_ = closed;
};

// What is at path when it is neither absent nor a regular file reached without a link: "a
// symbolic link", "a directory", "a device or FIFO"; empty otherwise.
std::string not_regular(const std::filesystem::path &path);

// Makes what was written under dir durable: one flush of its file system (nothing on Windows,
// where NTFS journals the renames and the data follows within seconds). False with the cause.
bool flush_file_system(const std::filesystem::path &dir, std::string &error);

} // namespace vexmo::file_io

#endif

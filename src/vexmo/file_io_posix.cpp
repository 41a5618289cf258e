// SPDX-License-Identifier: MIT
#include "file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexmo::file_io {

namespace {

// Creates, appends to, renames and flushes files through POSIX calls, reporting failure as a
// result value plus the system's text in error. New files and appends both go through one write
// loop; an append also passes through an appender, which owns a single descriptor from open to
// close and checks what it opened before accepting it. Since later calls can change errno, it is
// read or saved before any cleanup.
bool write_all(int fd, const void *data, size_t size) {
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // write may take only part of the data: if 4096 of 10000 bytes went, the loop goes on with
        // the remaining 5904.
        p += n;
        size -= size_t(n);
    }
    return true;
}

std::string kind_of(mode_t mode) {
    if (S_ISREG(mode))
        return {};
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISDIR(mode))
        return "a directory";
    return "a device or FIFO";
}

} // namespace

create_result create_new(const std::filesystem::path &path, const void *data, size_t size,
                         std::string &error) {
    // O_EXCL makes the existence check and the creation one step, so two processes cannot both
    // create the file.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST)
            return create_result::exists;
        error = std::strerror(errno);
        return create_result::failed;
    }
    bool ok = write_all(fd, data, size);
    int saved = errno;
    // close can report a write error that write did not. It counts only when the writing
    // succeeded, so the first cause is the one reported.
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok)
        return create_result::created;
    ::unlink(path.c_str());
    error = std::strerror(saved);
    return create_result::failed;
}

bool append_regular(const std::filesystem::path &path, const std::string &text,
                    std::string &error) {
    appender file;
    return file.open(path, error) && file.append(text, error) && file.close(error);
}

// The error is lost here; a caller that must know whether the close succeeded calls close() first.
appender::~appender() {
    std::string ignored;
    close(ignored);
}

bool appender::open(const std::filesystem::path &path, std::string &error) {
    if (!close(error))
        return false;
    // O_NONBLOCK: opening a FIFO for writing would otherwise wait for a reader.
    int fd = ::open(path.c_str(),
                    O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = errno == ELOOP ? "a symbolic link" : std::strerror(errno);
        return false;
    }
    // The check is made on the open descriptor, not on the path, so it describes the very file
    // that would be written even if the path changes meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        error = std::strerror(errno);
    else
        error = kind_of(st.st_mode);
    if (!error.empty()) {
        ::close(fd);
        return false;
    }
    // Set only after the check, so a refused open leaves the appender closed.
    handle_ = fd;
    return true;
}

bool appender::append(const std::string &text, std::string &error) {
    if (handle_ == closed) {
        error = "not open";
        return false;
    }
    // A write that returns 0 sets no errno; clearing it first lets that case be told apart and
    // reported as EIO.
    errno = 0;
    if (write_all(int(handle_), text.data(), text.size()))
        return true;
    error = std::strerror(errno ? errno : EIO);
    return false;
}

bool appender::close(std::string &error) {
    if (handle_ == closed)
        return true;
    int fd = int(handle_);
    // Marked closed before the call, so a failed close is not tried again on a number that may by
    // then belong to another file.
    handle_ = closed;
    if (::close(fd) == 0)
        return true;
    error = std::strerror(errno);
    return false;
}

rename_result rename_new(const std::filesystem::path &from, const std::filesystem::path &to,
                         std::string &error) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return rename_result::moved;
    // EINVAL: a file system that cannot refuse to replace; the caller checks and renames.
    if (errno == EEXIST || errno == EINVAL || errno == ENOSYS)
        return rename_result::not_moved;
    error = std::strerror(errno);
    return rename_result::failed;
}

std::string not_regular(const std::filesystem::path &path) {
    struct stat st {};
    // A path lstat cannot examine gives the same empty string as a regular file, so empty does not
    // prove that a file exists.
    if (::lstat(path.c_str(), &st) != 0)
        return {};
    return kind_of(st.st_mode);
}

bool flush_file_system(const std::filesystem::path &dir, std::string &error) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0) {
        error = std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

} // namespace vexmo::file_io

// SPDX-License-Identifier: MIT
#include "folder_file.h"
#include "file_io_posix.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexmo {

namespace {

const char *kind_of(mode_t mode) {
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

#ifdef O_NOATIME
constexpr int no_access_time = O_NOATIME;
#else
constexpr int no_access_time = 0;
#endif

struct fd_closer {
    int fd;
    ~fd_closer() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Opens path for reading as a folder file: fd is left open only when ok.
file_read open_folder_file(const std::filesystem::path &path, uint64_t limit, int &fd_out,
                           uint64_t &size, std::string &problem) {
    fd_out = -1;
    // O_NONBLOCK: opening a FIFO with no writer, or a device, returns at once.
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // Reading a folder is no reason to write each file's inode (a repeat download reads every
    // record); only the file's owner may ask for that, so anyone else opens it plainly.
    file_io::at_path at;
    int fd =
        file_io::resolve(path, at) ? ::openat(at.dir, at.name.c_str(), flags | no_access_time) : -1;
    if (fd < 0 && errno == EPERM && no_access_time != 0)
        fd = ::openat(at.dir, at.name.c_str(), flags);
    if (fd < 0) {
        int err = errno;
        if (err == ENOENT || err == ENOTDIR) {
            problem = "missing";
            return file_read::absent;
        }
        problem = err == ELOOP ? "a symbolic link, which vexmo does not follow in a folder"
                               : std::string("cannot be opened: ") + std::strerror(err);
        return file_read::refused;
    }
    fd_closer closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        problem = std::string("cannot be examined: ") + std::strerror(errno);
        return file_read::refused;
    }
    if (!S_ISREG(st.st_mode)) {
        problem = std::string(kind_of(st.st_mode)) + ", not a regular file";
        return file_read::refused;
    }
    if (uint64_t(st.st_size) > limit) {
        problem = std::to_string(st.st_size) + " bytes, more than the " + std::to_string(limit) +
                  " this file can hold";
        return file_read::refused;
    }
    size = uint64_t(st.st_size);
    closer.fd = -1;
    fd_out = fd;
    return file_read::ok;
}

} // namespace

file_read read_folder_file(const std::filesystem::path &path, uint64_t limit, std::string &data,
                           std::string &problem) {
    data.clear();
    int fd = -1;
    uint64_t size = 0;
    if (file_read r = open_folder_file(path, limit, fd, size, problem); r != file_read::ok)
        return r;
    fd_closer closer{fd};
    // One byte past the limit tells a file that grew since fstat from one that did not.
    std::string buffer(size_t(size) + 1, '\0');
    size_t got = 0;
    while (got < buffer.size()) {
        const size_t asked = buffer.size() - got;
        ssize_t n = ::read(fd, buffer.data() + got, asked);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            problem = std::string("cannot be read: ") + std::strerror(errno);
            return file_read::refused;
        }
        if (n == 0)
            break;
        got += size_t(n);
        if (got > limit) {
            problem = "grew past the " + std::to_string(limit) + " bytes this file can hold";
            return file_read::refused;
        }
        // Short of the byte past the size fstat gave, right at that size: the end, without one
        // more read to hear it.
        if (size_t(n) < asked && got == size_t(size))
            break;
        if (got == buffer.size())
            buffer.resize(std::min<uint64_t>(limit + 1, buffer.size() * 2));
    }
    buffer.resize(got);
    data = std::move(buffer);
    return file_read::ok;
}

folder_file_reader::~folder_file_reader() {
    if (handle_ >= 0)
        ::close(int(handle_));
}

file_read folder_file_reader::open(const std::filesystem::path &path, uint64_t limit,
                                   std::string &problem) {
    if (handle_ >= 0)
        ::close(int(handle_));
    handle_ = -1;
    int fd = -1;
    uint64_t size = 0;
    const file_read r = open_folder_file(path, limit, fd, size, problem);
    if (r == file_read::ok)
        handle_ = fd;
    limit_ = limit;
    got_ = 0;
    return r;
}

std::ptrdiff_t folder_file_reader::read(char *buffer, size_t room, std::string &problem) {
    for (;;) {
        ssize_t n = ::read(int(handle_), buffer, room);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            problem = std::string("cannot be read: ") + std::strerror(errno);
            return -1;
        }
        got_ += uint64_t(n);
        if (got_ > limit_) {
            problem = "grew past the " + std::to_string(limit_) + " bytes this file can hold";
            return -1;
        }
        return std::ptrdiff_t(n);
    }
}

} // namespace vexmo

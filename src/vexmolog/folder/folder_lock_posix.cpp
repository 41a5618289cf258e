// SPDX-License-Identifier: MIT
// flock: the lock goes with the process, so a killed command never leaves the folder locked.
#include "folder_lock.h"
#include "file_io_posix.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexmo::lock_io {

lock_result lock_file(const std::filesystem::path &path, intptr_t &handle, std::string &holder,
                      std::string &error) {
    file_io::at_path at;
    int fd = file_io::resolve(path, at)
                 ? ::openat(at.dir, at.name.c_str(),
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644)
                 : -1;
    if (fd < 0) {
        error = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
        return lock_result::failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = ::fstat(fd, &st) != 0 ? std::strerror(errno) : "it is not a regular file";
        ::close(fd);
        return lock_result::failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int saved = errno;
        if (saved == EWOULDBLOCK) {
            char text[24] = {};
            ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
            std::string pid(text, n > 0 ? size_t(n) : 0);
            pid = pid.substr(0, pid.find_first_not_of("0123456789"));
            holder = pid;
        } else {
            error = std::strerror(saved);
        }
        ::close(fd);
        return saved == EWOULDBLOCK ? lock_result::held : lock_result::failed;
    }
    // Only a hint for the one refused: a failure to write it leaves the lock as good.
    std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
        (void)written;
    }
    handle = fd;
    return lock_result::locked;
}

void unlock_file(intptr_t handle) {
    if (handle >= 0)
        ::close(int(handle));
}

} // namespace vexmo::lock_io

// SPDX-License-Identifier: MIT
#include "file_io.h"
#include "utf8_path.h"
#include "file_io_posix.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "thread_annotations.h"

namespace vexmo::file_io {

namespace {

// Carries out the folder's file operations on POSIX through directory descriptors. Apart from
// opening an anchor, an operation given a path passes it to resolve, which yields a descriptor and
// a name relative to it: from a folder_anchor of the same thread when one covers the path,
// otherwise from the working directory. The list of anchors is shared by all threads under one
// mutex, and resolve duplicates the descriptor it picks, so a lookup outlives the anchor. Failures
// travel in errno, so each operation must read it before another system call can change it.
bool write_all(int fd, const void *data, size_t size) {
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // The system may accept fewer bytes than offered: if 60 of 100 are taken, the next call
        // offers the remaining 40.
        p += n;
        size -= size_t(n);
    }
    return true;
}

// An empty answer means a regular file, and callers test for just that. A link is recognised only
// if the mode was read without following it.
std::string kind_of(mode_t mode) {
    if (S_ISREG(mode))
        return {};
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISDIR(mode))
        return "a directory";
    return "a device or FIFO";
}

// Ties an open folder to the thread that opened it; resolve skips entries of other threads, so
// their paths are looked up as usual.
struct anchor_entry {
    std::thread::id thread;
    std::filesystem::path dir; // lexically normal, no trailing separator
    int fd;
};

// Few at a time (one per command running); a lock is cheap beside the file operation it guards.
tarvel::checked_mutex anchors_mx;
std::vector<anchor_entry> anchors GUARDED_BY(anchors_mx);

// Normalising "out/" leaves an empty last component, which is dropped here so that the stored
// folder compares equal to "out".
std::filesystem::path normal_dir(const std::filesystem::path &dir) {
    std::filesystem::path n = dir.lexically_normal();
    if (n.filename().empty() && n.has_parent_path())
        n = n.parent_path();
    return n;
}

// The components of path past dir when dir is a lexical prefix of it.
bool under(const std::filesystem::path &dir, const std::filesystem::path &path,
           std::vector<std::string> &rest) {
    // Whole components are compared, not characters, so "out" covers "out/a.csv" but not
    // "out2/a.csv".
    auto d = dir.begin(), p = path.begin();
    for (; d != dir.end(); ++d, ++p)
        if (p == path.end() || *d != *p)
            return d->empty() && p == path.end();
    rest.clear();
    for (; p != path.end(); ++p)
        if (!p->empty() && *p != ".")
            rest.push_back(p->string());
    return true;
}

} // namespace

at_path::~at_path() {
    if (owned >= 0)
        ::close(owned);
}

bool resolve(const std::filesystem::path &path, at_path &at) {
    const std::filesystem::path p = path.lexically_normal();
    std::vector<std::string> rest, best_rest;
    int base = -1;
    {
        tarvel::checked_lock hold(anchors_mx);
        size_t best = 0;
        for (const auto &a : anchors) {
            const size_t depth = size_t(std::distance(a.dir.begin(), a.dir.end()));
            if (a.thread == std::this_thread::get_id() && depth >= best && under(a.dir, p, rest)) {
                best = depth;
                best_rest = rest;
                base = a.fd;
            }
        }
        // Duplicated under the lock, so that the anchor may end while this is in use.
        if (base >= 0)
            base = ::fcntl(base, F_DUPFD_CLOEXEC, 0);
    }
    // Here the system walks the path itself, so a caller's O_NOFOLLOW applies to the last
    // component only.
    if (base < 0) {
        at.dir = AT_FDCWD;
        at.name = path_utf8(path);
        return true;
    }
    at.owned = base;
    at.dir = base;
    // The path is the anchored folder itself when nothing remains, and "." lets the same calls
    // work on it.
    at.name = best_rest.empty() ? "." : best_rest.back();
    // Stops before the last component, which the caller's own call handles. O_NOFOLLOW makes a
    // link in the middle of the path fail instead of leading elsewhere.
    for (size_t i = 0; i + 1 < best_rest.size(); ++i) {
        int next =
            ::openat(at.dir, best_rest[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return false;
        ::close(at.owned);
        // Both fields move together, so one descriptor is held at a time and the destructor closes
        // the last one, also after a failed step.
        at.owned = at.dir = next;
    }
    return true;
}

folder_anchor::~folder_anchor() {
    if (handle_ == closed)
        return;
    tarvel::checked_lock hold(anchors_mx);
    // The entry goes before the descriptor is closed, both under the lock; otherwise resolve could
    // duplicate a number already closed or reused for another file.
    anchors.erase(std::remove_if(anchors.begin(), anchors.end(),
                                 [&](const anchor_entry &a) { return a.fd == int(handle_); }),
                  anchors.end());
    ::close(int(handle_));
}

bool folder_anchor::open(const std::filesystem::path &dir, std::string &error) {
    // The one time the folder's path is looked up.
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    tarvel::checked_lock hold(anchors_mx);
    // The folder is kept as it was spelled, not made absolute: with "out" anchored, an absolute
    // path to the same folder is not covered.
    anchors.push_back({std::this_thread::get_id(), normal_dir(dir), fd});
    handle_ = fd;
    return true;
}

// O_EXCL makes the test for an existing name and the creation one step, so two programs cannot
// both create the file.
create_result create_new(const std::filesystem::path &path, const void *data, size_t size,
                         std::string &error) {
    at_path at;
    int fd = resolve(path, at)
                 ? ::openat(at.dir, at.name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)
                 : -1;
    if (fd < 0) {
        if (errno == EEXIST)
            return create_result::exists;
        error = std::strerror(errno);
        return create_result::failed;
    }
    bool ok = write_all(fd, data, size);
    // Kept now because the close and the unlink below may overwrite errno. A failed close counts
    // as a failed write, but does not replace an earlier cause.
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok)
        return create_result::created;
    ::unlinkat(at.dir, at.name.c_str(), 0);
    error = std::strerror(saved);
    return create_result::failed;
}

// The chain stops at the first failure, whose cause stays in error; the appender's destructor then
// closes the file with a string of its own.
bool append_regular(const std::filesystem::path &path, const std::string &text,
                    std::string &error) {
    appender file;
    return file.open(path, error) && file.append(text, error) && file.close(error);
}

appender::~appender() {
    std::string ignored;
    close(ignored);
}

bool appender::open(const std::filesystem::path &path, std::string &error) {
    if (!close(error))
        return false;
    // O_NONBLOCK: opening a FIFO for writing would otherwise wait for a reader.
    at_path at;
    int fd =
        resolve(path, at)
            ? ::openat(at.dir, at.name.c_str(),
                       O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644)
            : -1;
    if (fd < 0) {
        error = errno == ELOOP ? "a symbolic link" : std::strerror(errno);
        return false;
    }
    // The check is made on the open descriptor, so it describes the very file that will be
    // written, whatever happens to the path meanwhile. A regular file's empty kind also clears any
    // old text in error.
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        error = std::strerror(errno);
    else
        error = kind_of(st.st_mode);
    if (!error.empty()) {
        ::close(fd);
        return false;
    }
    handle_ = fd;
    return true;
}

bool appender::append(const std::string &text, std::string &error) {
    if (handle_ == closed) {
        error = "not open";
        return false;
    }
    // A write that returns 0 sets no errno; clearing it first lets that case be told apart and
    // reported as EIO instead of a stale cause.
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
    // Cleared before the close, so that even after a failure the descriptor is not closed twice;
    // its number may by then belong to another file.
    handle_ = closed;
    if (::close(fd) == 0)
        return true;
    error = std::strerror(errno);
    return false;
}

// RENAME_NOREPLACE has the system test the target and rename in one step, leaving no gap in which
// a file could appear and be overwritten.
rename_result rename_new(const std::filesystem::path &from, const std::filesystem::path &to,
                         std::string &error) {
    at_path f, t;
    if (!resolve(from, f) || !resolve(to, t)) {
        error = std::strerror(errno);
        return rename_result::failed;
    }
    if (::renameat2(f.dir, f.name.c_str(), t.dir, t.name.c_str(), RENAME_NOREPLACE) == 0)
        return rename_result::moved;
    // EINVAL: a file system that cannot refuse to replace; the caller checks and renames.
    if (errno == EEXIST || errno == EINVAL || errno == ENOSYS)
        return rename_result::not_moved;
    error = std::strerror(errno);
    return rename_result::failed;
}

replace_result rename_replace(const std::filesystem::path &from, const std::filesystem::path &to,
                              std::string &error) {
    at_path f, t;
    if (resolve(from, f) && resolve(to, t) &&
        ::renameat(f.dir, f.name.c_str(), t.dir, t.name.c_str()) == 0)
        return replace_result::moved;
    // An open file never stops a rename here; EACCES and EPERM are the folder's permissions.
    error = std::strerror(errno);
    return replace_result::failed;
}

bool remove_file(const std::filesystem::path &path, std::string &error) {
    at_path at;
    if (resolve(path, at) && ::unlinkat(at.dir, at.name.c_str(), 0) == 0)
        return true;
    // Also reached when a folder on the way is missing, since then the file cannot be there
    // either.
    if (errno == ENOENT)
        return true;
    error = std::strerror(errno);
    return false;
}

// Tries to create first and looks only if the name is taken, so a folder made by another program
// in between is accepted. Only the last component is created; its parent must exist.
bool make_folder(const std::filesystem::path &path, std::string &error) {
    at_path at;
    if (!resolve(path, at)) {
        error = errno == ELOOP ? "a symbolic link" : std::strerror(errno);
        return false;
    }
    if (::mkdirat(at.dir, at.name.c_str(), 0755) == 0)
        return true;
    if (errno != EEXIST) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstatat(at.dir, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode))
        return true;
    error = S_ISLNK(st.st_mode) ? "a symbolic link" : "not a folder";
    return false;
}

bool list_names(const std::filesystem::path &dir, std::vector<std::string> &names,
                std::string &error) {
    names.clear();
    at_path at;
    int fd = resolve(dir, at) ? ::openat(at.dir, at.name.c_str(),
                                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                              : -1;
    // On success the stream owns fd and closedir closes it; on failure fd is still ours and is
    // closed below, after errno has been read.
    DIR *d = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!d) {
        error = errno == ELOOP ? "a symbolic link" : std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // Names come in whatever order the directory gives them, so a caller that needs an order must
    // sort.
    while (const dirent *e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    ::closedir(d);
    return true;
}

// Empty also when the path cannot be examined, so an empty answer does not prove that a file
// exists.
std::string not_regular(const std::filesystem::path &path) {
    at_path at;
    struct stat st {};
    if (!resolve(path, at) || ::fstatat(at.dir, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    return kind_of(st.st_mode);
}

bool flush_file_system(const std::filesystem::path &dir, std::string &error) {
    at_path at;
    int fd = resolve(dir, at)
                 ? ::openat(at.dir, at.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                 : -1;
    // syncfs flushes the whole file system that holds the descriptor, so the call can also wait
    // for other programs' data.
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

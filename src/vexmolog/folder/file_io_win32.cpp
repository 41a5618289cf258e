// SPDX-License-Identifier: MIT
// Reparse points (symbolic links, junctions) are opened as themselves and refused, never
// followed.
#include "file_io.h"

#include <windows.h>

#include <system_error>

#include "utf16.h"

namespace vexmo::file_io {

namespace {

// Creates, appends to, renames, removes and lists files through the Win32 API, turning failures
// into a result value and a message text. Data goes out through write_all, and both appender and
// not_regular put kind_of to the handle they hold, not to the path. last_error reads the thread's
// last error code, so it has to run before another API call can replace it; cleanup such as
// closing or deleting comes after it.
std::string last_error() { return utf16::system_message(GetLastError()); }

// WriteFile takes a 32-bit count, so the data goes in pieces of at most 1 GiB: 2.5 GiB is written
// as 1, 1 and 0.5. A size of 0 succeeds without a call.
bool write_all(HANDLE h, const void *data, size_t size) {
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        DWORD chunk = size > 0x40000000 ? 0x40000000 : DWORD(size), done = 0;
        // A call that reports success but writes nothing ends the loop too, which would otherwise
        // never finish.
        if (!WriteFile(h, p, chunk, &done, nullptr) || done == 0)
            return false;
        p += done;
        size -= done;
    }
    return true;
}

// What an open handle is, when it is not a regular file.
std::string kind_of(HANDLE h) {
    if (GetFileType(h) != FILE_TYPE_DISK)
        return "a device or FIFO";
    BY_HANDLE_FILE_INFORMATION info{};
    // The error text stands in for a kind, so a handle that cannot be examined is refused like one
    // that is no regular file.
    if (!GetFileInformationByHandle(h, &info))
        return last_error();
    // Tested before the directory bit, because a junction or a directory link carries both.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return "a symbolic link";
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return "a directory";
    return {};
}

} // namespace

// CREATE_NEW makes the existence test and the creation one step, and share mode 0 keeps others
// from opening the file while it is written. For exists, error is left alone.
create_result create_new(const std::filesystem::path &path, const void *data, size_t size,
                         std::string &error) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS)
            return create_result::exists;
        error = last_error();
        return create_result::failed;
    }
    bool ok = write_all(h, data, size);
    if (!ok)
        error = last_error();
    // A failed close fails the whole creation, but does not replace the message of an earlier
    // failed write.
    if (!CloseHandle(h) && ok) {
        ok = false;
        error = last_error();
    }
    if (ok)
        return create_result::created;
    // Reached only after CREATE_NEW succeeded, so a file that was there before is not deleted.
    DeleteFileW(path.c_str());
    return create_result::failed;
}

// Stops at the first step that fails, with its message in error; the destructor then closes the
// file without touching that message.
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
    // FILE_APPEND_DATA without FILE_WRITE_DATA puts each write at the end of the file. Others may
    // read meanwhile, but a second open for writing fails. A missing file is created.
    HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = last_error();
        return false;
    }
    error = kind_of(h);
    if (!error.empty()) {
        CloseHandle(h);
        return false;
    }
    // Stored only once the handle has passed kind_of, so a failed open leaves the appender closed.
    handle_ = reinterpret_cast<intptr_t>(h);
    return true;
}

// On failure part of text may already be in the file, and the handle stays open.
bool appender::append(const std::string &text, std::string &error) {
    if (handle_ == closed) {
        error = "not open";
        return false;
    }
    if (write_all(reinterpret_cast<HANDLE>(handle_), text.data(), text.size()))
        return true;
    error = last_error();
    return false;
}

bool appender::close(std::string &error) {
    if (handle_ == closed)
        return true;
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    // Forgotten before CloseHandle, so that a failed close is not tried again by the destructor or
    // the next open on a handle value that may be reused.
    handle_ = closed;
    if (CloseHandle(h))
        return true;
    error = last_error();
    return false;
}

rename_result rename_new(const std::filesystem::path &from, const std::filesystem::path &to,
                         std::string &error) {
    // Without MOVEFILE_REPLACE_EXISTING an existing target, a reparse point included, is kept.
    if (MoveFileExW(from.c_str(), to.c_str(), 0))
        return rename_result::moved;
    DWORD e = GetLastError();
    if (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS)
        return rename_result::not_moved;
    error = last_error();
    return rename_result::failed;
}

replace_result rename_replace(const std::filesystem::path &from, const std::filesystem::path &to,
                              std::string &error) {
    // error is set for held as well as for failed, so a caller can report either.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        return replace_result::moved;
    DWORD e = GetLastError();
    error = last_error();
    // A program that opened the target without delete sharing (a spreadsheet showing it) keeps
    // it from being replaced until it closes it.
    return e == ERROR_SHARING_VIOLATION || e == ERROR_ACCESS_DENIED || e == ERROR_LOCK_VIOLATION
               ? replace_result::held
               : replace_result::failed;
}

bool remove_file(const std::filesystem::path &path, std::string &error) {
    if (DeleteFileW(path.c_str()))
        return true;
    DWORD e = GetLastError();
    // A file or parent folder already gone counts as removed.
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND)
        return true;
    error = last_error();
    return false;
}

bool make_folder(const std::filesystem::path &path, std::string &error) {
    if (CreateDirectoryW(path.c_str(), nullptr))
        return true;
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
        error = last_error();
        return false;
    }
    // These are the attributes of the link itself, not of its target, so a junction to a real
    // folder is still refused.
    DWORD a = GetFileAttributesW(path.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) &&
        !(a & FILE_ATTRIBUTE_REPARSE_POINT))
        return true;
    error = (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT)) ? "a symbolic link"
                                                                                 : "not a folder";
    return false;
}

bool list_names(const std::filesystem::path &dir, std::vector<std::string> &names,
                std::string &error) {
    names.clear();
    // Checked first because the search below would list the folder a link leads to.
    DWORD a = GetFileAttributesW(dir.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_REPARSE_POINT)) {
        error = a == INVALID_FILE_ATTRIBUTES ? last_error() : "a symbolic link";
        return false;
    }
    WIN32_FIND_DATAW found{};
    HANDLE h = FindFirstFileW((dir / L"*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) {
        error = last_error();
        return false;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(utf16::to_utf8(name));
    } while (FindNextFileW(h, &found));
    // A search handle is closed by FindClose, not CloseHandle.
    FindClose(h);
    return true;
}

folder_anchor::~folder_anchor() {
    if (handle_ != closed)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool folder_anchor::open(const std::filesystem::path &dir, std::string &error) {
    // No FILE_SHARE_DELETE: while this is open nobody can rename or remove the folder, so its
    // path keeps naming the folder opened.
    HANDLE h = CreateFileW(dir.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = last_error();
        return false;
    }
    handle_ = reinterpret_cast<intptr_t>(h);
    return true;
}

std::string not_regular(const std::filesystem::path &path) {
    // Access 0 asks for attributes alone, and FILE_FLAG_BACKUP_SEMANTICS lets a directory be
    // opened so that it can be named as one.
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // What cannot be opened gives the same empty text as a regular file, so an empty result does
    // not show that the file exists.
    if (h == INVALID_HANDLE_VALUE)
        return {};
    std::string kind = kind_of(h);
    CloseHandle(h);
    return kind;
}

bool flush_file_system(const std::filesystem::path &, std::string &) { return true; }

} // namespace vexmo::file_io

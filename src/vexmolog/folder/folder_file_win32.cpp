// SPDX-License-Identifier: MIT
#include "folder_file.h"

#include <algorithm>

#include <windows.h>

#include "utf16.h"

namespace vexmo {

namespace {

// Reads files of a download folder on Windows under a byte limit, refusing what is not a regular
// disk file. read_folder_file takes a whole file and folder_file_reader takes it in pieces, both
// through open_folder_file, which checks the opened handle rather than the path, so the file
// checked is the one read. Size is tested at opening and bytes are counted again while reading,
// since sharing lets others write meanwhile. A reader needs a successful open before read.
std::string system_text(DWORD code) { return utf16::system_message(code); }

struct handle_closer {
    HANDLE h;
    ~handle_closer() {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
};

// Opens path for reading as a folder file: h is left open only when ok.
file_read open_folder_file(const std::filesystem::path &path, uint64_t limit, HANDLE &h_out,
                           uint64_t &size, std::string &problem) {
    h_out = INVALID_HANDLE_VALUE;
    // FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link or junction itself, and
    // FILE_FLAG_BACKUP_SEMANTICS a folder, so that each is named below rather than denied.
    HANDLE h = CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Taken at once, before another call can replace the thread's last error. A missing file
        // or parent folder counts as absent, any other failure as refused.
        DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
            problem = "missing";
            return file_read::absent;
        }
        problem = "cannot be opened: " + system_text(err);
        return file_read::refused;
    }
    handle_closer closer{h};
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info)) {
        problem = "not a regular file";
        return file_read::refused;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        problem = "a symbolic link, which vexmo does not follow in a folder";
        return file_read::refused;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        problem = "a folder, not a regular file";
        return file_read::refused;
    }
    size = uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    if (size > limit) {
        problem = std::to_string(size) + " bytes, more than the " + std::to_string(limit) +
                  " this file can hold";
        return file_read::refused;
    }
    // Disarms the closer, so the caller now owns h; on the refusals above it still closes the
    // handle.
    closer.h = INVALID_HANDLE_VALUE;
    h_out = h;
    return file_read::ok;
}

} // namespace

file_read read_folder_file(const std::filesystem::path &path, uint64_t limit, std::string &data,
                           std::string &problem) {
    data.clear();
    HANDLE h = INVALID_HANDLE_VALUE;
    uint64_t size = 0;
    if (file_read r = open_folder_file(path, limit, h, size, problem); r != file_read::ok)
        return r;
    handle_closer closer{h};
    // One byte beyond the size, so an unchanged file ends without a resize: 10 bytes land in a
    // buffer of 11, then a read gives 0.
    std::string buffer(size_t(size) + 1, '\0');
    size_t got = 0;
    while (got < buffer.size()) {
        DWORD chunk = DWORD(std::min<size_t>(buffer.size() - got, 1u << 20)), n = 0;
        if (!ReadFile(h, buffer.data() + got, chunk, &n, nullptr)) {
            problem = "cannot be read: " + system_text(GetLastError());
            return file_read::refused;
        }
        if (n == 0)
            break;
        got += n;
        if (got > limit) {
            problem = "grew past the " + std::to_string(limit) + " bytes this file can hold";
            return file_read::refused;
        }
        // The file grew after opening. Doubling stops at limit + 1, the byte that trips the check
        // above: size 10 with limit 100 gives 11, 22, 44, 88, 101.
        if (got == buffer.size())
            buffer.resize(std::min<uint64_t>(limit + 1, buffer.size() * 2));
    }
    buffer.resize(got);
    data = std::move(buffer);
    return file_read::ok;
}

folder_file_reader::~folder_file_reader() {
    if (handle_ != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

file_read folder_file_reader::open(const std::filesystem::path &path, uint64_t limit,
                                   std::string &problem) {
    if (handle_ != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    // Reset before the new attempt, so a refused open leaves no closed handle for the destructor
    // to close twice.
    handle_ = -1;
    HANDLE h = INVALID_HANDLE_VALUE;
    uint64_t size = 0;
    const file_read r = open_folder_file(path, limit, h, size, problem);
    if (r == file_read::ok)
        handle_ = reinterpret_cast<intptr_t>(h);
    limit_ = limit;
    got_ = 0;
    return r;
}

// Returns the bytes read, at most 1 MiB a call, 0 at the end and -1 on failure. After -1 buffer
// may already hold bytes past the limit.
std::ptrdiff_t folder_file_reader::read(char *buffer, size_t room, std::string &problem) {
    DWORD n = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer,
                  DWORD(std::min<size_t>(room, 1u << 20)), &n, nullptr)) {
        problem = "cannot be read: " + system_text(GetLastError());
        return -1;
    }
    got_ += n;
    if (got_ > limit_) {
        problem = "grew past the " + std::to_string(limit_) + " bytes this file can hold";
        return -1;
    }
    return std::ptrdiff_t(n);
}

} // namespace vexmo

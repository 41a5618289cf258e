// SPDX-License-Identifier: MIT
// LockFileEx on a byte far past the file's text, so that the one refused can still read the
// holder's process id; the lock goes with the handle, so a killed command never leaves it.
#include "folder_lock.h"

#include <windows.h>

#include <string>
#include <system_error>

#include "utf16.h"

namespace vexmo::lock_io {

namespace {

std::string last_error() { return utf16::system_message(GetLastError()); }

OVERLAPPED lock_region() {
    OVERLAPPED at{};
    at.OffsetHigh = 1; // byte 2^32
    return at;
}

} // namespace

lock_result lock_file(const std::filesystem::path &path, intptr_t &handle, std::string &holder,
                      std::string &error) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = last_error();
        return lock_result::failed;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        error = "it is a link or not a regular file";
        CloseHandle(h);
        return lock_result::failed;
    }
    OVERLAPPED at = lock_region();
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        DWORD e = GetLastError();
        if (e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING) {
            char text[24] = {};
            DWORD n = 0;
            if (ReadFile(h, text, sizeof text - 1, &n, nullptr)) {
                std::string pid(text, n);
                holder = pid.substr(0, pid.find_first_not_of("0123456789"));
            }
            CloseHandle(h);
            return lock_result::held;
        }
        error = last_error();
        CloseHandle(h);
        return lock_result::failed;
    }
    // Only a hint for the one refused: a failure to write it leaves the lock as good.
    std::string pid = std::to_string(GetCurrentProcessId()) + "\r\n";
    DWORD written = 0;
    if (SetEndOfFile(h))
        WriteFile(h, pid.data(), DWORD(pid.size()), &written, nullptr);
    handle = reinterpret_cast<intptr_t>(h);
    return lock_result::locked;
}

void unlock_file(intptr_t handle) {
    HANDLE h = reinterpret_cast<HANDLE>(handle);
    OVERLAPPED at = lock_region();
    UnlockFileEx(h, 0, 1, 0, &at);
    CloseHandle(h);
}

} // namespace vexmo::lock_io

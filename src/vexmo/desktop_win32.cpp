// SPDX-License-Identifier: MIT
#include "desktop.h"

#include <windows.h>

#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>
#include <system_error>

#include "utf16.h"

namespace vexmo {

// The win_codes numbers are checked against the Windows headers here; a wrong one stops the build
// instead of sorting a failure under the wrong reason.
static_assert(win_codes::se_err_fnf == SE_ERR_FNF && win_codes::se_err_pnf == SE_ERR_PNF &&
              win_codes::se_err_accessdenied == SE_ERR_ACCESSDENIED &&
              win_codes::se_err_associncomplete == SE_ERR_ASSOCINCOMPLETE &&
              win_codes::se_err_noassoc == SE_ERR_NOASSOC);
static_assert(win_codes::error_file_not_found == ERROR_FILE_NOT_FOUND &&
              win_codes::error_path_not_found == ERROR_PATH_NOT_FOUND &&
              win_codes::error_access_denied == ERROR_ACCESS_DENIED &&
              win_codes::error_no_association == ERROR_NO_ASSOCIATION);

bool console_is_own() {
    DWORD ids[2];
    // The call returns how many processes are attached, even when that is more than the two ids
    // there is room for. Started from a command prompt, the shell counts too and the result is at
    // least 2; 0 means the call failed, which counts as not its own.
    return GetConsoleProcessList(ids, 2) == 1;
}

bool documents_folder(std::filesystem::path *out, std::string *problem) {
    PWSTR path = nullptr;
    HRESULT hr = SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_CREATE, nullptr, &path);
    if (SUCCEEDED(hr))
        *out = std::filesystem::path(path);
    else
        *problem = utf16::system_message(DWORD(hr));
    CoTaskMemFree(path); // also after a failure, as the documentation asks
    return SUCCEEDED(hr);
}

open_failure open_with_default_program(const std::filesystem::path &file, std::string *detail) {
    // Values above 32 mean success; the rest are old error numbers, GetLastError may say more.
    SetLastError(ERROR_SUCCESS);
    auto rc = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // Read before any other call can replace it; as it was cleared above, a code found here was
    // set during ShellExecuteW.
    const DWORD last = GetLastError();
    open_failure why = open_failure_of(rc, last);
    // Only open_failure::other fills *detail; for the other results it stays as the caller passed
    // it.
    if (why == open_failure::other)
        *detail = last != ERROR_SUCCESS ? utf16::system_message(last)
                                        : "Windows gave error " + std::to_string(rc);
    return why;
}

} // namespace vexmo

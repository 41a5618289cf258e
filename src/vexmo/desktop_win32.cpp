// SPDX-License-Identifier: MIT
#include "desktop.h"

#include <windows.h>

#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <system_error>

namespace vexmo {

bool console_is_own() {
    DWORD ids[2];
    return GetConsoleProcessList(ids, 2) == 1;
}

bool documents_folder(std::filesystem::path *out, std::string *problem) {
    PWSTR path = nullptr;
    HRESULT hr = SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_CREATE, nullptr, &path);
    if (SUCCEEDED(hr))
        *out = std::filesystem::path(path);
    else
        *problem = std::system_category().message(int(hr));
    CoTaskMemFree(path); // also after a failure, as the documentation asks
    return SUCCEEDED(hr);
}

bool open_with_default_program(const std::filesystem::path &file, std::string *problem) {
    // Values above 32 mean success; the rest are old error numbers, GetLastError has the cause.
    auto rc = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (rc > 32)
        return true;
    *problem = std::system_category().message(int(GetLastError()));
    return false;
}

} // namespace vexmo

// SPDX-License-Identifier: MIT
#include "command_line.h"

#include <windows.h>

#include <shellapi.h>

#include "utf16.h"

namespace vexmo {

std::vector<std::string> utf8_arguments(int argc, char **argv) {
    int count = 0;
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) // no memory for the split: the narrow form is better than none
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> out;
    out.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        out.push_back(utf16::to_utf8(wide[i]));
    LocalFree(wide);
    return out;
}

std::optional<std::string> utf8_environment(const char *name) {
    const std::wstring wide_name = utf16::from_utf8(name);
    DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    // The value may change between the two calls: read again while it grew.
    while (size > 0) {
        std::wstring value(size, L'\0');
        const DWORD n = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
        if (n < size) {
            value.resize(n);
            return utf16::to_utf8(value);
        }
        size = n;
    }
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        return std::nullopt;
    return std::string();
}

} // namespace vexmo

// SPDX-License-Identifier: MIT
// An unnamed temporary file, removed when closed, for output the tests read back.
#ifndef VEXMO_TEST_TEMP_FILE_H
#define VEXMO_TEST_TEMP_FILE_H

#include <cstdio>

#ifdef _WIN32
#  include <process.h>

#  include <atomic>
#  include <filesystem>
#  include <string>
#endif

// Null on failure. On Windows the C library's tmpfile names its file in the ANSI code page,
// which a Temp folder under a user's name beyond it defeats: the file is opened wide there.
inline std::FILE *open_temp_file() {
#ifdef _WIN32
    static std::atomic<unsigned> count{0};
    const auto path = std::filesystem::temp_directory_path() /
                      ("vexmo_out_" + std::to_string(_getpid()) + "_" + std::to_string(++count));
    return _wfopen(path.c_str(), L"w+bD"); // D: deleted when closed
#else
    return std::tmpfile();
#endif
}

#endif

// SPDX-License-Identifier: MIT
// Why a file did not open in the program chosen for its type, in words for someone who started
// vexmo by a double click. Plain logic, built and tested everywhere: the Windows numbers it
// tells apart are checked against windows.h in desktop_win32.cpp.
#ifndef VEXMO_OPEN_FAILURE_H
#define VEXMO_OPEN_FAILURE_H

#include <cstdint>
#include <string>

namespace vexmo::win_codes {


// ShellExecute's results.
inline constexpr intptr_t se_err_fnf = 2;
inline constexpr intptr_t se_err_pnf = 3;
inline constexpr intptr_t se_err_accessdenied = 5;
inline constexpr intptr_t se_err_associncomplete = 27;
inline constexpr intptr_t se_err_noassoc = 31;
// GetLastError's.
inline constexpr uint32_t error_file_not_found = 2;
inline constexpr uint32_t error_path_not_found = 3;
inline constexpr uint32_t error_access_denied = 5;
inline constexpr uint32_t error_no_association = 1155;

} // namespace vexmo::win_codes

namespace vexmo {

enum class open_failure {
    none,       // it opened
    no_program, // no program is associated with the file's type
    missing,    // the file or its folder is not there
    denied,     // Windows refused access
    other,      // anything else: the system's text says what
};

// ShellExecute's result (above 32: it opened) and GetLastError after it.
open_failure open_failure_of(intptr_t shell_result, uint32_t last_error);

// The sentence after "the report is written, but it did not open: ". page: the file's path as
// shown to the user; detail: the system's text, used for other.
std::string open_failure_words(open_failure why, const std::string &page,
                               const std::string &detail);

} // namespace vexmo

#endif

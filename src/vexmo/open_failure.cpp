// SPDX-License-Identifier: MIT
#include "open_failure.h"

namespace vexmo {

// Sorts a failed ShellExecute into a few causes and words each for the user. Results above 32 mean
// success, so 33 is no failure and 32 is one. The result is matched first, and last_error decides
// only when it names no known cause; what neither explains becomes other.
open_failure open_failure_of(intptr_t shell_result, uint32_t last_error) {
    if (shell_result > 32)
        return open_failure::none;
    // ShellExecute's own numbers come first: GetLastError is not always set with them.
    switch (shell_result) {
    case win_codes::se_err_noassoc:
    case win_codes::se_err_associncomplete:
        return open_failure::no_program;
    case win_codes::se_err_fnf:
    case win_codes::se_err_pnf:
        return open_failure::missing;
    case win_codes::se_err_accessdenied:
        return open_failure::denied;
    default:
        break;
    }
    switch (last_error) {
    case win_codes::error_no_association:
        return open_failure::no_program;
    case win_codes::error_file_not_found:
    case win_codes::error_path_not_found:
        return open_failure::missing;
    case win_codes::error_access_denied:
        return open_failure::denied;
    default:
        return open_failure::other;
    }
}

// Each failure names the page, so the user can still open it by hand; only none gives an empty
// text.
std::string open_failure_words(open_failure why, const std::string &page,
                               const std::string &detail) {
    switch (why) {
    case open_failure::none:
        return "";
    case open_failure::no_program:
        return "no program on this computer opens .html files; open " + page + " in a browser";
    case open_failure::missing:
        return "Windows did not find it; open " + page + " in a browser";
    case open_failure::denied:
        return "Windows refused to open it (access denied); open " + page + " in a browser";
    case open_failure::other:
        break;
    }
    // Only this case uses detail, with a fixed phrase in its place when it is empty.
    return (detail.empty() ? std::string("Windows did not say why") : detail) + "; open " + page +
           " in a browser";
}

} // namespace vexmo

// SPDX-License-Identifier: MIT
// A POSIX terminal is never the program's own window, so the double-click run is never taken
// and these are not asked for a folder or a browser.
#include "desktop.h"

namespace vexmo {

bool console_is_own() { return false; }

bool documents_folder(std::filesystem::path *, std::string *problem) {
    *problem = "there is no Documents folder here";
    return false;
}

open_failure open_with_default_program(const std::filesystem::path &, std::string *detail) {
    *detail = "no default program is known here";
    return open_failure::other;
}

} // namespace vexmo

// SPDX-License-Identifier: MIT
// What a desktop gives a program started by a double click: whether its console window is its
// own, the user's Documents folder, and the default browser. The first two are Windows notions;
// on POSIX the browser is the one xdg-open picks (desktop_posix.cpp).
#ifndef VEXMO_DESKTOP_H
#define VEXMO_DESKTOP_H

#include <filesystem>
#include <string>

#include "open_failure.h"

namespace vexmo {

// True when no other process shares this program's console: Windows made the window for it
// (Explorer, a shortcut), so it closes when the program ends. False on POSIX.
bool console_is_own();

// The user's Documents folder into *out. False, with the reason in *problem, when there is none.
bool documents_folder(std::filesystem::path *out, std::string *problem);

// Opens file in the program the user chose for its type (a page: the default browser).
// open_failure::none when it opened; else why, with the system's text in *detail.
open_failure open_with_default_program(const std::filesystem::path &file, std::string *detail);

} // namespace vexmo

#endif

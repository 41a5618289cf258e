// SPDX-License-Identifier: MIT
// vexmo started from Explorer or the Start menu ("Download instrument log"): no arguments and a
// console window of its own, so a user who never opens a command prompt gets the download, the
// report in the browser and a window that stays until read.
#ifndef VEXMO_DOUBLE_CLICK_H
#define VEXMO_DOUBLE_CLICK_H

#include <filesystem>
#include <string>

namespace vexmo {

// True for a run with no arguments in a console of its own (desktop.h); never on POSIX.
bool started_by_double_click(int argc);

// Downloads the instrument (over VEXMO_CONN, else the link the last download used, else the
// first USB one: double_click_link.h) into Documents\vexmo\<serial>, writes the folder's report
// and opens it in the default browser, says any failure in plain words and waits for Enter
// before the window closes. The exit code (exit_codes.h).
int run_double_click();

// The folder the downloads go under, in the given Documents folder.
std::filesystem::path downloads_root(const std::filesystem::path &documents);

// The closing sentence after a run that ended with exit code code: what happened, in words
// for someone who did not type a command, and what to try. Empty for exit_ok.
std::string plain_outcome(int code);

// The closing sentence after a run that ended well. unopened_page: the report's path when it
// did not open in a browser, empty when it did.
std::string done_words(const std::string &folder, const std::string &unopened_page);

// A note as the double-click window shows it: one about the clock's time zone that names the
// command-line options is said in plain words instead; any other is returned as it is.
std::string double_click_note(const std::string &text);

} // namespace vexmo

#endif

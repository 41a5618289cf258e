// SPDX-License-Identifier: MIT
// vexmo print: the text printout of a record file, or of every record of a download folder,
// each checked as export checks it.
#ifndef VEXMO_FOLDER_PRINT_H
#define VEXMO_FOLDER_PRINT_H

#include <functional>
#include <string>

namespace vexmo {

// Hands the printout of path (a record file, or a folder) to out a record at a time; a record
// of a folder that is not verified is left out and said through the thread's messages. An exit
// code: exit_incomplete when any was left out.
int print_records(const std::string &path, const std::function<void(const std::string &)> &out);

} // namespace vexmo

#endif

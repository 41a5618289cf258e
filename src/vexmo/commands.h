// SPDX-License-Identifier: MIT
// One function per vexmo command; each returns the process's exit code (exit_codes.h).
#ifndef VEXMO_COMMANDS_H
#define VEXMO_COMMANDS_H

#include <string>

namespace vexmo {

int cmd_list(bool bluetooth);
int cmd_info();
int cmd_clock(const std::string &set); // empty: show only

struct download_args {
    std::string dir; // empty: named after the serial number
    bool force = false;
    int wait_s = 0;
    std::string *folder_out = nullptr; // when set: receives the folder written into
};
int cmd_download(const download_args &args);

int cmd_export(const std::string &dir, const std::string &format);
int cmd_print(const std::string &path);
int cmd_clear(const std::string &dir, bool yes);
int cmd_report(const std::string &dir, const std::string &out_file);

} // namespace vexmo

#endif

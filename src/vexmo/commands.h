// SPDX-License-Identifier: MIT
// One function per vexmo command; each returns the process's exit code (exit_codes.h).
#ifndef VEXMO_COMMANDS_H
#define VEXMO_COMMANDS_H

#include <string>
#include <vector>

namespace vexmo {

// as_json: one JSON document on stdout (schemas vexmo.list/1, vexmo.info/1, vexmo.clock/1).
int cmd_list(bool bluetooth, bool as_json);
int cmd_info(bool as_json);
int cmd_clock(const std::string &set, bool as_json); // set empty: show only

struct download_args {
    std::string dir; // empty: named after the serial number
    bool force = false;
    int wait_s = 0;
    std::string *folder_out = nullptr; // when set: receives the folder written into
};
int cmd_download(const download_args &args);

struct watch_args {
    std::string root;               // empty: the working directory
    std::vector<std::string> conns; // -c links, tried again every few seconds
};
// Downloads every instrument that appears into root/<serial> until a stop signal; exit 0 when
// the last download of every instrument was complete, else 6.
int cmd_watch(const watch_args &args);

int cmd_export(const std::string &dir, const std::string &format);
int cmd_print(const std::string &path);
int cmd_clear(const std::string &dir, bool yes);
int cmd_report(const std::string &dir, const std::string &out_file);

} // namespace vexmo

#endif

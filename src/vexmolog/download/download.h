// SPDX-License-Identifier: MIT
// vexmo download's work: an instrument's whole log into a folder, fetching only what the folder
// lacks, with progress and a cancel. It prints nothing and catches no signal: messages go to
// the calling thread's sink (messages.h), progress to a callback, and everything a download
// needs travels with its request, so downloads on two connections may run at once.
#ifndef VEXMO_DOWNLOAD_H
#define VEXMO_DOWNLOAD_H

#include <cstdint>
#include <functional>
#include <string>

#include "folder_geo.h"

namespace vexmo {

struct download_request {
    std::string conn; // typed, as resolve_conn takes it; empty: the first USB instrument
    // Non-null: a connection the caller opened to conn, used and, after a lost link, replaced
    // with the new one (-1 when none); the caller owns what is left there.
    int32_t *handle = nullptr;
    std::string dir; // empty: named after the serial number
    bool force = false;
    int wait_s = 0;
    const volatile int32_t *cancel = nullptr;
    // given: replaces the folder's stored choice, is kept in log.json and times this run's rows.
    time_choice time;
    // done of total records in the folder, bytes moved over the link in this run.
    std::function<void(int64_t done, int64_t total, int64_t bytes)> progress;
};

// Runs the download; the exit code (exit_codes.h). The folder's path goes to dir_out once known.
int run_download(const download_request &request, std::string &dir_out);

} // namespace vexmo

#endif

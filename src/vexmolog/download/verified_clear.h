// SPDX-License-Identifier: MIT
// clear --verified: the only command that deletes data on the instrument, and only once every
// record its whole entry table holds has been read again and found identical in a folder whose
// own account of the log (entries.csv, log.json, SHA256SUMS) is whole and agrees.
#ifndef VEXMO_VERIFIED_CLEAR_H
#define VEXMO_VERIFIED_CLEAR_H

#include <cstdint>
#include <functional>
#include <string>

namespace vexmo {

struct clear_request {
    std::string conn;                // typed connection, as download_request's; used when !handle
    const int32_t *handle = nullptr; // a connection the caller opened and keeps
    std::string dir;
    // Asked once everything is verified, before anything is changed: true clears. Empty: clear
    // without asking.
    std::function<bool(const std::string &serial, size_t records, const std::string &dir)> confirm;
    // After each slice of either whole-table read: slices done of total, bytes so far.
    std::function<void(int64_t done, int64_t total, int64_t bytes)> progress;
};

// Verifies and clears as the request says; the cause said through the thread's messages. An
// exit code (exit_failure also when the user said no).
int run_verified_clear(const clear_request &rq);

} // namespace vexmo

#endif

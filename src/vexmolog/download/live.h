// SPDX-License-Identifier: MIT
// vexmo live's work: while the instrument stays linked, each new log entry is noticed by a
// cheap poll, confirmed and fetched by the download itself (its guards, its folder writers),
// and handed to the caller as a reading with its record's SHA-256 and one line for clients.
#ifndef VEXMO_LIVE_H
#define VEXMO_LIVE_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "fix.h"
#include "track.h"

namespace vexmo {

struct live_reading {
    int32_t index = 0;
    uint32_t value = 0;
    std::string file;           // "meas/meas0004.dat"
    std::string sha256;         // of the record's bytes as saved
    std::string local;          // the instrument's local time, as stored
    std::optional<int64_t> utc; // seconds since 1970, when the folder's time options give one
    int type = 0;               // the record's type (mode & 3)
    float susc = 0, cond = 0;
    std::string susc_unit, cond_unit;
    // Where the folder's tracks put it, by geotag's rules; none when the folder has no track.
    std::optional<vexgeo::position> where;
    // The quality of the fix in force at the reading's time (the last one at or before it),
    // when it has a place.
    std::optional<fix> quality;
    std::string line; // one JSON object, no line end: what clients are sent
};

struct live_request {
    std::string conn; // typed, as resolve_conn takes it; empty: the first USB instrument
    std::string dir;  // empty: named after the serial number
    int wait_s = 0;   // after a lost link, seconds to wait for the same instrument
    int poll_ms = 500;
    // A position source (position_source::start's spec), or empty; its fixes go to the
    // folder's live track, whose gaps longer than max_gap_s give no position.
    std::string position;
    double max_gap_s = 5;
    const volatile int32_t *cancel = nullptr;
    // Each reading saved by this run, in the order saved.
    std::function<void(const live_reading &)> reading;
    // After each poll: readings saved so far, whether the link is up, and the receiver's state
    // in a few words ("" without a position source).
    std::function<void(int64_t readings, bool linked, const std::string &fix)> state;
};

// Runs until cancelled or the link is lost for good; the exit code (exit_codes.h): 6 after a
// cancel with every noticed reading saved, else the download's code. The folder's path goes to
// dir_out once known.
int run_live(const live_request &request, std::string &dir_out);

// The line a reading is sent as (exposed for the tests of its form).
std::string live_line(const live_reading &r);

} // namespace vexmo

#endif

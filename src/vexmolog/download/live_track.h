// SPDX-License-Identifier: MIT
// The fixes live collects, kept in the folder as a GPX track that log.json's geotag member
// lists beside any tracks geotag put there, so that the download places each reading by
// geotag's rules. Each point carries its fix quality (fix, sat and, as gpsd names them, eph and
// epv) for the readings' quality columns.
#ifndef VEXMO_LIVE_TRACK_H
#define VEXMO_LIVE_TRACK_H

#include <filesystem>
#include <string>
#include <vector>

#include "fix.h"

namespace vexmo {

// One GPX 1.1 document of the fixes (a track of one segment), in the order given.
std::string live_gpx(const std::vector<fix> &fixes, const std::string &source);

class live_track {
public:
    live_track(std::string source, double max_gap_s)
        : source_(std::move(source)), gap_(max_gap_s) {}
    // Writes the fixes as the folder's live track and lists it in log.json (the folder locked
    // meanwhile); the first call picks the copy's name after those log.json lists. Throws on a
    // failed write, leaving the folder as it was.
    void save(const std::filesystem::path &dir, const std::vector<fix> &fixes);

private:
    std::string source_, file_;
    double gap_;
};

} // namespace vexmo

#endif

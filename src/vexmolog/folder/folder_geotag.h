// SPDX-License-Identifier: MIT
// geotag's work: GPS tracks copied into a download folder, every reading placed on them by its
// UTC time, and the files rebuilt as export does, with the GeoJSON and KML files beside.
// Messages go to the thread's sink.
#ifndef VEXMO_FOLDER_GEOTAG_H
#define VEXMO_FOLDER_GEOTAG_H

#include <filesystem>
#include <string>
#include <vector>

#include "folder_geo.h"
#include "folder_rows.h"

namespace vexmo {

// Every track is read and checked before anything is written. time: options given now, which
// replace the stored ones and are kept. The rows' placings in readings and series (filled when
// the files were rewritten: exit_ok or exit_incomplete). The exit code.
int geotag_folder(const std::filesystem::path &dir, const std::vector<std::string> &tracks,
                  double max_gap_s, const time_choice &time, position_tally &readings,
                  position_tally &series);

} // namespace vexmo

#endif

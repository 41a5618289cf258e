// SPDX-License-Identifier: MIT
// The files that make a download folder, which no command's output may replace.
#ifndef VEXMO_FOLDER_OWN_FILES_H
#define VEXMO_FOLDER_OWN_FILES_H

#include <filesystem>
#include <string>

namespace vexmo {

// The folder's own file that writing target would replace, as a path inside dir ("log.json",
// "meas/meas0001.dat"), however target is spelt (relative, with "..", through linked folders
// or a link at its end); empty when it is none of them. The folder's own files: log.json,
// entries.csv, SHA256SUMS, the CSV, GeoJSON and KML outputs, the lock file, and everything
// under meas/ and tracks/.
std::string folder_own_file(const std::filesystem::path &dir, const std::filesystem::path &target);

} // namespace vexmo

#endif

// SPDX-License-Identifier: MIT
// A build without SQLite (the Windows cross builds, which have no build of it): no GeoPackage,
// and a note that says so.
#include "folder_geopackage.h"

namespace vexmo {

std::unique_ptr<folder_geopackage> make_folder_geopackage(const std::filesystem::path &,
                                                          const vexgeo::track_points *, double,
                                                          std::span<const vexrec::csv_column>) {
    return nullptr;
}

const char *folder_geopackage_missing() {
    return "readings.gpkg is not written: this build has no SQLite";
}

} // namespace vexmo

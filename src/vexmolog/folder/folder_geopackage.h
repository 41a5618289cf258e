// SPDX-License-Identifier: MIT
// readings.gpkg, a GeoPackage (OGC 12-128r18, version 1.3) of a geotagged folder: the layers
// readings and series, one feature per row of readings.csv and series.csv with every column
// typed (time_utc a DATETIME) and the reading's point (none where it has no place), and track,
// the folder's GPS track as lines. GIS tools open it as it is, with no field name cut short.
#ifndef VEXMO_FOLDER_GEOPACKAGE_H
#define VEXMO_FOLDER_GEOPACKAGE_H

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "geo_writers.h"
#include "record_csv.h"
#include "track_points.h"

namespace vexmo {

inline constexpr const char *geopackage_file_name = "readings.gpkg";

class folder_geopackage {
public:
    virtual ~folder_geopackage() = default;
    // One row of readings.csv or series.csv, its fields in the columns' order, and its point.
    virtual void readings_row(std::span<const std::string> fields,
                              const std::optional<vexgeo::point_fix> &where) = 0;
    virtual void series_row(std::span<const std::string> fields,
                            const std::optional<vexgeo::point_fix> &where) = 0;
    // The file renamed into place, each layer's last change the time changed gives
    // ("2024-03-31T10:00:00Z", when the records were downloaded: the same records give the same
    // file). Throws std::runtime_error naming the file when it cannot be written; the file in
    // place is then left as it was.
    virtual void commit(const std::string &changed) = 0;
};

// A GeoPackage for dir/readings.gpkg. track: the folder's track points, in time order (none:
// an empty track layer), each run of points closer than max_gap_s in time a line. extra: the
// columns each readings and series row has after the CSV's. Null in a build without SQLite.
std::unique_ptr<folder_geopackage>
make_folder_geopackage(const std::filesystem::path &dir, const vexgeo::track_points *track,
                       double max_gap_s, std::span<const vexrec::csv_column> extra = {});
// Why make_folder_geopackage gives none ("" when it does).
const char *folder_geopackage_missing();

} // namespace vexmo

#endif

// SPDX-License-Identifier: MIT
// The files made from a folder's records, a record at a time, so that none is ever held whole:
// readings.csv and series.csv, and for a geotagged folder readings.geojson, series.geojson and
// readings.kml. Every writer of these files (download, export, geotag, the C ABI's tables)
// makes its rows here, so they agree byte for byte.
#ifndef VEXMO_FOLDER_ROWS_H
#define VEXMO_FOLDER_ROWS_H

#include <array>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "folder_geo.h"
#include "folder_stream.h"
#include "folder_geopackage.h"
#include "folder_workbook.h"
#include "geo_writers.h"
#include "record_csv.h"

namespace vexmo {

enum class folder_file_kind : int {
    readings_csv,
    series_csv,
    readings_geojson,
    series_geojson,
    readings_kml
};
inline constexpr size_t folder_file_kinds = 5;
// "readings.csv", ...
const char *folder_file_name(folder_file_kind kind);

// Rows made and, for a geotagged folder, how many of them got each kind of position.
struct position_tally {
    size_t rows = 0;
    std::map<vexgeo::fix_kind, size_t> by_kind;
};

class folder_rows {
public:
    // geodata: the GeoJSON and KML files too. geo must outlive this.
    folder_rows(const folder_geo &geo, bool geodata);

    bool makes(folder_file_kind kind) const;
    // Each file's start: the CSV headers, the GeoJSON and KML heads.
    void begin();
    // The rows of one record (f = decode_record(r.bytes)); a record of type 0 or 3 gives none.
    // Timed by the download that fetched it: run, else the one geo gives for its file.
    void add(const vexrec::record_ref &r, const vexrec::meas_fields &f);
    void add(const vexrec::record_ref &r, const vexrec::meas_fields &f, std::optional<size_t> run);
    // Each file's end.
    void end();
    // What was made for kind and not yet taken; the caller writes it out and clears it.
    std::string &text(folder_file_kind kind) { return text_[size_t(kind)]; }

    // Where each readings and series row goes too, as fields (none: null).
    void set_workbook(folder_workbook *book) { workbook_ = book; }
    // Where a geotagged folder's rows go too, with their points (none: null).
    void set_geopackage(folder_geopackage *package) { geopackage_ = package; }
    const folder_geo &geo() const { return geo_; }

    const position_tally &readings_tally() const { return readings_; }
    const position_tally &series_tally() const { return series_; }

private:
    const folder_geo &geo_;
    bool geodata_;
    std::array<std::string, folder_file_kinds> text_;
    std::vector<vexgeo::column> readings_columns_, series_columns_;
    vexgeo::kml_look kml_look_; // readings.kml's time and colour
    folder_workbook *workbook_ = nullptr;
    folder_geopackage *geopackage_ = nullptr;
    std::vector<std::string> fields_;
    size_t readings_features_ = 0, series_features_ = 0;
    position_tally readings_, series_;
};

// The files of a folder_rows streamed into dir, each through a folder_stream: drain() after
// each add writes out what has grown past a small buffer, commit() the rest and renames each
// into place; and readings.xlsx, where the build has a workbook library, its rows written as
// they are made and its instrument sheet from commit's info; and for a geotagged folder
// readings.gpkg, where the build has SQLite.
class folder_outputs {
public:
    folder_outputs(const std::filesystem::path &dir, folder_rows &rows);
    void drain();
    void commit(const nlohmann::json &info);
    // Removes the temporaries unwritten, leaving the files in place as they were: after a
    // write that failed, nothing more goes to them.
    void abandon();
    // The files commit() renamed into place before one failed, in that order.
    const std::vector<std::string> &replaced() const { return replaced_; }

private:
    folder_rows &rows_;
    std::vector<std::string> replaced_;
    std::array<std::unique_ptr<folder_stream>, folder_file_kinds> streams_;
    std::unique_ptr<folder_workbook> workbook_;
    std::unique_ptr<folder_geopackage> geopackage_;
};

} // namespace vexmo

#endif

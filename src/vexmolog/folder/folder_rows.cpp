// SPDX-License-Identifier: MIT
#include "folder_rows.h"

#include "messages.h"

namespace vexmo {

namespace {

using kind = folder_file_kind;

// Keeps the names and order of the CSV columns, so a row of fields made for the CSV also fits
// these columns by position. A kind that is not one of the three numeric ones becomes text.
std::vector<vexgeo::column> geo_columns(std::span<const vexrec::csv_column> columns) {
    std::vector<vexgeo::column> out;
    for (const auto &c : columns)
        out.push_back({std::string(c.name),
                       c.kind == vexrec::column_kind::integer ? vexgeo::column_type::integer
                       : c.kind == vexrec::column_kind::unsigned_integer
                           ? vexgeo::column_type::unsigned_integer
                       : c.kind == vexrec::column_kind::real ? vexgeo::column_type::real
                                                             : vexgeo::column_type::text});
    return out;
}

// Gives the index of the first column of that name, or no_field when there is none.
size_t field_named(const std::vector<vexgeo::column> &columns, std::string_view name) {
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].name == name)
            return i;
    return vexgeo::no_field;
}

// Rows without a position add to rows alone, so the counts in by_kind can sum to less than rows.
void count(position_tally &t, const std::optional<vexgeo::position> &p, size_t rows) {
    t.rows += rows;
    if (p)
        t.by_kind[p->kind] += rows;
}

} // namespace

const char *folder_file_name(folder_file_kind k) {
    switch (k) {
    case kind::readings_csv:
        return "readings.csv";
    case kind::series_csv:
        return "series.csv";
    case kind::readings_geojson:
        return "readings.geojson";
    case kind::series_geojson:
        return "series.geojson";
    case kind::readings_kml:
        return "readings.kml";
    }
    return "";
}

// Without geodata the column lists stay empty; add() reads them only for a feature, which needs
// geodata.
folder_rows::folder_rows(const folder_geo &geo, bool geodata) : geo_(geo), geodata_(geodata) {
    if (geodata_) {
        readings_columns_ = geo_columns(vexrec::readings_columns());
        series_columns_ = geo_columns(vexrec::series_columns());
        // The quality columns go last because add() appends the quality fields after the CSV
        // fields. The two orders must stay in step, or values land under the wrong names.
        if (geo_.has_quality())
            for (auto *columns : {&readings_columns_, &series_columns_})
                for (const auto &c : geo_columns(quality_columns()))
                    columns->push_back(c);
        kml_look_ = {field_named(readings_columns_, "time_utc"),
                     field_named(readings_columns_, "susc"), "(in the unit its susc_unit names)"};
    }
}

bool folder_rows::makes(folder_file_kind k) const {
    return geodata_ || k == kind::readings_csv || k == kind::series_csv;
}

// Call this before the first add(): heads and rows are appended to the same buffers.
void folder_rows::begin() {
    vexrec::append_csv_header(text(kind::readings_csv), vexrec::readings_columns());
    vexrec::append_csv_header(text(kind::series_csv), vexrec::series_columns());
    if (!geodata_)
        return;
    vexgeo::geojson_begin(text(kind::readings_geojson));
    vexgeo::geojson_begin(text(kind::series_geojson));
    vexgeo::kml_begin(text(kind::readings_kml), "readings", readings_columns_, kml_look_);
}

void folder_rows::add(const vexrec::record_ref &r, const vexrec::meas_fields &f) {
    add(r, f, geo_.run_of(r.file));
}

void folder_rows::add(const vexrec::record_ref &r, const vexrec::meas_fields &f,
                      std::optional<size_t> run) {
    // Checked before anything is counted or written, so a skipped record leaves the tallies and
    // the files untouched.
    if (r.bytes == nullptr || (f.type != 1 && f.type != 2))
        return;
    std::optional<vexgeo::position> p;
    // extra() returns the CSV's additional fields and is also handed p to fill; the features and
    // tallies below depend on p.
    const vexrec::row_extra x = geo_.extra(run, f, &p);
    // A row without a usable place still goes to the CSV, the workbook and the GeoPackage, the
    // last without a point. GeoJSON and KML leave it out.
    const bool feature = geodata_ && p && vexgeo::has_place(*p);
    // The zero point is only a filler: where is read only when feature is true.
    const vexgeo::point_fix where =
        feature ? vexgeo::point_fix{p->lat, p->lon, p->ele} : vexgeo::point_fix{0, 0, {}};
    // The quality columns follow the CSV's, in the geodata files only.
    const bool quality = geodata_ && geo_.has_quality();
    const std::optional<vexgeo::point_quality> q = quality ? geo_.quality_of(run, f) : std::nullopt;
    if (f.type == 1) {
        // fields_ is shared by the writers in turn, so their order matters. The CSV and the
        // workbook must take the row before the quality fields are appended, the GeoPackage and
        // the feature files after.
        vexrec::readings_fields(r, f, x, fields_);
        vexrec::append_csv_row(text(kind::readings_csv), fields_);
        if (workbook_)
            workbook_->readings_row(fields_);
        if (quality)
            append_quality_fields(q, fields_);
        if (geopackage_)
            geopackage_->readings_row(fields_, feature ? std::optional(where) : std::nullopt);
        count(readings_, p, 1);
        if (feature) {
            // The counter tells the writer whether this is the file's first feature. It counts
            // features, not rows: if two records without a place come first, the third still
            // starts the list.
            vexgeo::geojson_feature(text(kind::readings_geojson), readings_features_++ == 0,
                                    readings_columns_, fields_, where);
            vexgeo::kml_placemark(text(kind::readings_kml), "entry " + std::to_string(r.entry),
                                  readings_columns_, fields_, where, kml_look_);
        }
        return;
    }
    // One row for each point. All points of a record share the position and quality worked out
    // above.
    for (int i = 0; i < f.points; ++i) {
        vexrec::series_fields(r, f, i, x, fields_);
        vexrec::append_csv_row(text(kind::series_csv), fields_);
        if (workbook_)
            workbook_->series_row(fields_);
        if (quality)
            append_quality_fields(q, fields_);
        if (geopackage_)
            geopackage_->series_row(fields_, feature ? std::optional(where) : std::nullopt);
        if (feature)
            vexgeo::geojson_feature(text(kind::series_geojson), series_features_++ == 0,
                                    series_columns_, fields_, where);
    }
    // Counted by rows, not records: a record of 20 points with a position adds 20 to rows and 20
    // to its kind.
    count(series_, p, size_t(f.points));
}

// The CSV files need no ending. Call this after the last add() and before
// folder_outputs::commit(), which writes out what is left in the buffers.
void folder_rows::end() {
    if (!geodata_)
        return;
    vexgeo::geojson_end(text(kind::readings_geojson));
    vexgeo::geojson_end(text(kind::series_geojson));
    vexgeo::kml_end(text(kind::readings_kml));
}

// Opens a stream for each file that rows makes and leaves the others null, which drain() and
// commit() test for. The workbook and the GeoPackage are owned here, while rows gets plain
// pointers to them.
folder_outputs::folder_outputs(const std::filesystem::path &dir, folder_rows &rows) : rows_(rows) {
    for (size_t i = 0; i < folder_file_kinds; ++i)
        if (rows_.makes(folder_file_kind(i)))
            streams_[i] =
                std::make_unique<folder_stream>(dir / folder_file_name(folder_file_kind(i)));
    workbook_ = make_folder_workbook(dir);
    rows_.set_workbook(workbook_.get());
    // A missing workbook is only noted in the trace, and the other files are still written.
    if (!workbook_)
        say(message_level::trace, folder_workbook_missing());
    // makes() is true for this kind only with geodata, so it stands for the whole geotagged set.
    if (!rows_.makes(kind::readings_geojson))
        return;
    const vexgeo::track *track = rows_.geo().track();
    geopackage_ = make_folder_geopackage(
        dir, track ? &track->points() : nullptr, rows_.geo().setting().max_gap_s,
        rows_.geo().has_quality() ? quality_columns() : std::span<const vexrec::csv_column>{});
    rows_.set_geopackage(geopackage_.get());
    if (!geopackage_)
        say(message_level::trace, folder_geopackage_missing());
}

void folder_outputs::drain() {
    for (size_t i = 0; i < folder_file_kinds; ++i) {
        std::string &text = rows_.text(folder_file_kind(i));
        if (streams_[i] && !text.empty())
            streams_[i]->write(text);
        // Clearing after the write keeps the same text from going out twice and the buffer from
        // growing with the log.
        text.clear();
    }
}

// The pointers lent to rows are set to null before their objects are destroyed, so a later add()
// cannot reach them. A later drain() finds no streams and just clears the buffers.
void folder_outputs::abandon() {
    for (auto &s : streams_)
        s.reset();
    rows_.set_workbook(nullptr);
    workbook_.reset();
    rows_.set_geopackage(nullptr);
    geopackage_.reset();
}

// Finishes the files one after another, not as a unit. A name joins replaced_ only once its own
// commit has returned, so if one throws, the list holds just those already in place.
void folder_outputs::commit(const nlohmann::json &info) {
    drain();
    for (size_t i = 0; i < folder_file_kinds; ++i)
        if (streams_[i]) {
            streams_[i]->commit();
            replaced_.push_back(folder_file_name(folder_file_kind(i)));
        }
    if (workbook_) {
        // Detached first, so that no further row can go to a workbook that is being finished.
        rows_.set_workbook(nullptr);
        workbook_->commit(info);
        replaced_.push_back(workbook_file_name);
    }
    if (geopackage_) {
        rows_.set_geopackage(nullptr);
        // value() throws on JSON that is not an object, hence the test; a missing member gives an
        // empty string.
        geopackage_->commit(info.is_object() ? info.value("downloaded", std::string()) : "");
        replaced_.push_back(geopackage_file_name);
    }
}

} // namespace vexmo

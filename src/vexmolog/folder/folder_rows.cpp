// SPDX-License-Identifier: MIT
#include "folder_rows.h"

namespace vexmo {

namespace {

using kind = folder_file_kind;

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

folder_rows::folder_rows(const folder_geo &geo, bool geodata) : geo_(geo), geodata_(geodata) {
    if (geodata_) {
        readings_columns_ = geo_columns(vexrec::readings_columns());
        series_columns_ = geo_columns(vexrec::series_columns());
    }
}

bool folder_rows::makes(folder_file_kind k) const {
    return geodata_ || k == kind::readings_csv || k == kind::series_csv;
}

void folder_rows::begin() {
    vexrec::append_csv_header(text(kind::readings_csv), vexrec::readings_columns());
    vexrec::append_csv_header(text(kind::series_csv), vexrec::series_columns());
    if (!geodata_)
        return;
    vexgeo::geojson_begin(text(kind::readings_geojson));
    vexgeo::geojson_begin(text(kind::series_geojson));
    vexgeo::kml_begin(text(kind::readings_kml), "readings", readings_columns_);
}

void folder_rows::add(const vexrec::record_ref &r, const vexrec::meas_fields &f) {
    add(r, f, geo_.run_of(r.file));
}

void folder_rows::add(const vexrec::record_ref &r, const vexrec::meas_fields &f,
                      std::optional<size_t> run) {
    if (r.bytes == nullptr || (f.type != 1 && f.type != 2))
        return;
    std::optional<vexgeo::position> p;
    const vexrec::row_extra x = geo_.extra(run, f, &p);
    const bool feature = geodata_ && p && vexgeo::has_place(*p);
    const vexgeo::point_fix where =
        feature ? vexgeo::point_fix{p->lat, p->lon, p->ele} : vexgeo::point_fix{0, 0, {}};
    if (f.type == 1) {
        vexrec::readings_fields(r, f, x, fields_);
        vexrec::append_csv_row(text(kind::readings_csv), fields_);
        count(readings_, p, 1);
        if (feature) {
            vexgeo::geojson_feature(text(kind::readings_geojson), readings_features_++ == 0,
                                    readings_columns_, fields_, where);
            vexgeo::kml_placemark(text(kind::readings_kml), "entry " + std::to_string(r.entry),
                                  readings_columns_, fields_, where);
        }
        return;
    }
    for (int i = 0; i < f.points; ++i) {
        vexrec::series_fields(r, f, i, x, fields_);
        vexrec::append_csv_row(text(kind::series_csv), fields_);
        if (feature)
            vexgeo::geojson_feature(text(kind::series_geojson), series_features_++ == 0,
                                    series_columns_, fields_, where);
    }
    count(series_, p, size_t(f.points));
}

void folder_rows::end() {
    if (!geodata_)
        return;
    vexgeo::geojson_end(text(kind::readings_geojson));
    vexgeo::geojson_end(text(kind::series_geojson));
    vexgeo::kml_end(text(kind::readings_kml));
}

folder_outputs::folder_outputs(const std::filesystem::path &dir, folder_rows &rows) : rows_(rows) {
    for (size_t i = 0; i < folder_file_kinds; ++i)
        if (rows_.makes(folder_file_kind(i)))
            streams_[i] =
                std::make_unique<folder_stream>(dir / folder_file_name(folder_file_kind(i)));
}

void folder_outputs::drain() {
    for (size_t i = 0; i < folder_file_kinds; ++i) {
        std::string &text = rows_.text(folder_file_kind(i));
        if (streams_[i] && !text.empty())
            streams_[i]->write(text);
        text.clear();
    }
}

void folder_outputs::abandon() {
    for (auto &s : streams_)
        s.reset();
}

void folder_outputs::commit() {
    drain();
    for (size_t i = 0; i < folder_file_kinds; ++i)
        if (streams_[i]) {
            streams_[i]->commit();
            replaced_.push_back(folder_file_name(folder_file_kind(i)));
        }
}

} // namespace vexmo

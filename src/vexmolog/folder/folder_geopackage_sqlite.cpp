// SPDX-License-Identifier: MIT
// The GeoPackage written with SQLite directly: the required tables (gpkg_spatial_ref_sys,
// gpkg_contents, gpkg_geometry_columns), a feature table per layer with its geometries as
// GeoPackage blobs ("GP", version 0, little-endian, no envelope, then ISO WKB), the file
// marked with application_id "GPKG" and user_version 10300. SQLite opens its file by name, so
// it is written in a scratch_dir and copied into the folder at commit.
#include "folder_geopackage.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "record_csv.h"
#include "scratch_dir.h"
#include "utc_time.h"
#include "utf8_path.h"

namespace vexmo {

namespace {

namespace fs = std::filesystem;

// WGS 84 and the two definitions every GeoPackage holds.
constexpr const char *schema_sql = R"(
PRAGMA application_id = 1196444487;
PRAGMA user_version = 10300;
CREATE TABLE gpkg_spatial_ref_sys (srs_name TEXT NOT NULL, srs_id INTEGER PRIMARY KEY,
  organization TEXT NOT NULL, organization_coordsys_id INTEGER NOT NULL,
  definition TEXT NOT NULL, description TEXT);
INSERT INTO gpkg_spatial_ref_sys VALUES
  ('Undefined cartesian SRS', -1, 'NONE', -1, 'undefined', 'undefined cartesian coordinate reference system'),
  ('Undefined geographic SRS', 0, 'NONE', 0, 'undefined', 'undefined geographic coordinate reference system'),
  ('WGS 84 geodetic', 4326, 'EPSG', 4326, 'GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563,AUTHORITY["EPSG","7030"]],AUTHORITY["EPSG","6326"]],PRIMEM["Greenwich",0,AUTHORITY["EPSG","8901"]],UNIT["degree",0.0174532925199433,AUTHORITY["EPSG","9122"]],AXIS["Latitude",NORTH],AXIS["Longitude",EAST],AUTHORITY["EPSG","4326"]]', 'longitude/latitude coordinates in decimal degrees on the WGS 84 spheroid');
CREATE TABLE gpkg_contents (table_name TEXT NOT NULL PRIMARY KEY, data_type TEXT NOT NULL,
  identifier TEXT UNIQUE, description TEXT DEFAULT '',
  last_change DATETIME NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  min_x DOUBLE, min_y DOUBLE, max_x DOUBLE, max_y DOUBLE, srs_id INTEGER,
  CONSTRAINT fk_gc_r_srs_id FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys(srs_id));
CREATE TABLE gpkg_geometry_columns (table_name TEXT NOT NULL, column_name TEXT NOT NULL,
  geometry_type_name TEXT NOT NULL, srs_id INTEGER NOT NULL, z TINYINT NOT NULL,
  m TINYINT NOT NULL,
  CONSTRAINT pk_geom_cols PRIMARY KEY (table_name, column_name),
  CONSTRAINT uk_gc_table_name UNIQUE (table_name),
  CONSTRAINT fk_gc_tn FOREIGN KEY (table_name) REFERENCES gpkg_contents(table_name),
  CONSTRAINT fk_gc_srs FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys (srs_id));
)";

// integer: MEDIUMINT, the GeoPackage's 32-bit integer, which GIS tools read as one;
// big_integer: INTEGER, 64 bits, for a 32-bit unsigned column.
enum class field_kind { integer, big_integer, real, text, utc_time };

// The running extent of a layer's points, x as longitude and y as latitude. It starts inverted, so
// the first point sets all four sides: after (8.5, 47.0) alone, both x values are 8.5 and both y
// values 47.0. Until then min_x is above max_x, which is how empty() tells that no point came.
struct bounds {
    double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
    void add(double x, double y) {
        min_x = std::min(min_x, x), max_x = std::max(max_x, x);
        min_y = std::min(min_y, y), max_y = std::max(max_y, y);
    }
    bool empty() const { return min_x > max_x; }
};

// The lowest byte goes first whatever the host's byte order, to match the little-endian flags in
// the blob header and the WKB: 4326, 0x10E6, becomes E6 10 00 00.
void put_u32(std::string &out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

// The bits are copied out with memcpy, since reading a double through an integer pointer is
// undefined in C++. 1.0 comes out as six zero bytes, then F0 3F.
void put_double(std::string &out, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i)
        out += char((bits >> (8 * i)) & 0xFF);
}

// The blob's header: magic, version 0, flags (bit 0: little-endian; no envelope), srs_id.
void put_header(std::string &out) {
    // An assignment, not an append: whatever out held is lost, so the header has to be put before
    // anything else. It is 8 bytes long.
    out = "GP";
    out += char(0);
    out += char(1);
    put_u32(out, 4326);
}

// 29 bytes without a height (8 of header, 1 of byte order, 4 of type, 16 of coordinates) and 37
// with one. The type code and the third double depend on the same p.ele and must agree, or a
// reader takes the wrong number of bytes. Longitude goes first, as x.
std::string point_blob(const vexgeo::point_fix &p) {
    std::string out;
    put_header(out);
    out += char(1);                 // WKB little-endian
    put_u32(out, p.ele ? 1001 : 1); // ISO WKB Point Z, Point
    put_double(out, p.lon);
    put_double(out, p.lat);
    if (p.ele)
        put_double(out, *p.ele);
    return out;
}

// A LineString blob's header and point count; its points follow, line_points each.
std::string line_head(size_t n, bool z) {
    // 17 bytes in all: 8 of header, 1 of byte order, 4 of type, 4 of count. write_track adds this
    // to the points' size to reserve the blob, so n and z must be the ones the points are then
    // written with.
    std::string out;
    put_header(out);
    out += char(1);
    put_u32(out, z ? 1002 : 2); // LineString Z, LineString
    put_u32(out, uint32_t(n));
    return out;
}

// 16 bytes, or 24 with z. The choice is the whole line's, not the point's, as a LineString has one
// type for all its points.
void put_line_point(std::string &out, const vexgeo::held_point &p, bool z) {
    put_double(out, p.lon);
    put_double(out, p.lat);
    if (z)
        put_double(out, p.ele);
}

// "2024-03-31T10:00:00Z" as a GeoPackage DATETIME, "2024-03-31T10:00:00.000Z"; anything else
// as it is.
std::string gpkg_time(const std::string &text) {
    if (text.size() == 20 && text[10] == 'T' && text[19] == 'Z')
        return text.substr(0, 19) + ".000Z";
    return text;
}

// A track point's time as a DATETIME, milliseconds kept.
std::string utc_text(double t) {
    // Floor, not truncation, keeps the fraction from being negative before 1970: -0.5 gives second
    // -1 and .500.
    const double whole = std::floor(t);
    std::string text = vexgeo::iso_utc(int64_t(whole));
    char ms[16];
    // The fraction is cut, not rounded, so a time never moves into the next second: 1.9996 gives
    // .999. The clamp holds it to three digits.
    std::snprintf(ms, sizeof ms, ".%03dZ", std::clamp(int((t - whole) * 1000), 0, 999));
    text.replace(text.size() - 1, 1, ms);
    return text;
}

// The constructor makes the tables and writes the whole track inside one open transaction;
// readings_row and series_row then add to it, and commit ends it and copies the file to its place.
// After commit the database is closed, so no row may follow. An object destroyed without commit
// has put nothing at target_.
class sqlite_geopackage final : public folder_geopackage {
public:
    sqlite_geopackage(const fs::path &dir, const vexgeo::track_points *track, double max_gap_s,
                      std::span<const vexrec::csv_column> extra)
        : target_(dir / geopackage_file_name) {
        const fs::path file = scratch_.path() / geopackage_file_name;
        // SQLite takes its file name as UTF-8 on every platform.
        if (sqlite3_open_v2(path_utf8(file).c_str(), &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            // A failed open usually still leaves a handle, which holds the message and has to be
            // closed; it is null only when there was no memory for one. The message is copied
            // first because closing frees it.
            const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw std::runtime_error("cannot start " + path_utf8(target_) + ": " + why);
        }
        // The destructor does not run for an object whose constructor throws, so the statements
        // and the connection are released here.
        try {
            // A scratch file: no journal to keep, and it is whole only at commit.
            exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;");
            exec(schema_sql);
            exec("BEGIN");
            readings_ = add_layer("readings", "the single readings of readings.csv",
                                  vexrec::readings_columns(), extra);
            series_ = add_layer("series", "the series points of series.csv",
                                vexrec::series_columns(), extra);
            write_track(track, max_gap_s);
        } catch (...) {
            close();
            throw;
        }
    }

    ~sqlite_geopackage() override { close(); }

    void readings_row(std::span<const std::string> fields,
                      const std::optional<vexgeo::point_fix> &where) override {
        row(readings_, fields, where);
    }
    void series_row(std::span<const std::string> fields,
                    const std::optional<vexgeo::point_fix> &where) override {
        row(series_, fields, where);
    }

    void commit(const std::string &changed) override {
        // The extents are known only once the last row is in, and these updates must run before
        // COMMIT and close.
        for (layer *l : {&readings_, &series_})
            set_extent(l->name, l->extent);
        set_extent("track", track_extent_);
        if (!changed.empty()) {
            // No WHERE: the three layers all get the same time. With an empty changed, the
            // column's default, the time of the insert, stays.
            sqlite3_stmt *s = prepare("UPDATE gpkg_contents SET last_change = ?");
            // SQLITE_TRANSIENT has SQLite take its own copy, needed here because the temporary
            // string is gone after this statement.
            sqlite3_bind_text(s, 1, gpkg_time(changed).c_str(), -1, SQLITE_TRANSIENT);
            step(s);
        }
        // The order matters: COMMIT completes the file, close lets go of it, and only then is it
        // copied.
        exec("COMMIT");
        close();
        copy_into_folder(scratch_.path() / geopackage_file_name, target_);
    }

private:
    struct layer {
        std::string name;
        // One for each column after fid and geom, in the order of the row's fields.
        std::vector<field_kind> kinds;
        // Borrowed: statements_ owns it and close() finalizes it, so copying a layer is harmless.
        sqlite3_stmt *insert = nullptr;
        bounds extent;
    };

    // The text is that of the connection's latest failed call, so this is called before another
    // SQLite call can replace it.
    [[noreturn]] void fail() const {
        throw std::runtime_error("cannot write " + path_utf8(target_) + ": " + sqlite3_errmsg(db_));
    }
    void exec(const char *sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail();
    }
    void exec(const std::string &sql) { exec(sql.c_str()); }
    // Each statement made here is kept in statements_ until close(), so callers never finalize
    // one, even when an exception cuts them short.
    sqlite3_stmt *prepare(const std::string &sql) {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            fail();
        statements_.push_back(s);
        return s;
    }
    void step(sqlite3_stmt *s) {
        if (sqlite3_step(s) != SQLITE_DONE)
            fail();
        // A reset keeps the old bindings. They are cleared because row() binds nothing for an
        // empty field or a missing position: without this, such a row would repeat the value of
        // the row before it.
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }

    // Statements go before the connection, as sqlite3_close refuses while one is left. It can be
    // called again: after commit the destructor finds an empty list and a null handle.
    void close() {
        for (sqlite3_stmt *s : statements_)
            sqlite3_finalize(s);
        statements_.clear();
        if (db_)
            sqlite3_close(db_);
        db_ = nullptr;
    }

    void register_layer(const std::string &name, const std::string &description,
                        const char *geometry) {
        // The gpkg_contents row goes in first, since the row in gpkg_geometry_columns refers to
        // it. The extent columns stay NULL until set_extent.
        sqlite3_stmt *s = prepare("INSERT INTO gpkg_contents (table_name, data_type, identifier, "
                                  "description, srs_id) VALUES (?, 'features', ?, ?, 4326)");
        sqlite3_bind_text(s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 3, description.c_str(), -1, SQLITE_TRANSIENT);
        step(s);
        // z 2: a point has a height where its reading got one.
        exec("INSERT INTO gpkg_geometry_columns VALUES ('" + name + "', 'geom', '" + geometry +
             "', 4326, 2, 0)");
    }

    // Creates the table and its INSERT from one column list, so the two cannot differ in order or
    // number. The extra columns follow the layer's own, and the fields given to row() must come in
    // that same order.
    layer add_layer(const std::string &name, const std::string &description,
                    std::span<const vexrec::csv_column> own,
                    std::span<const vexrec::csv_column> extra) {
        std::vector<vexrec::csv_column> columns(own.begin(), own.end());
        columns.insert(columns.end(), extra.begin(), extra.end());
        layer l{name, {}, nullptr, {}};
        std::string create = "CREATE TABLE \"" + name +
                             "\" (fid INTEGER PRIMARY KEY AUTOINCREMENT, geom POINT",
                    insert = "INSERT INTO \"" + name + "\" VALUES (NULL, ?";
        for (const auto &c : columns) {
            field_kind k = field_kind::big_integer;
            // Tested by name before the kinds, so that this column becomes a DATETIME whatever its
            // CSV kind. A kind matched by none of the tests stays big_integer.
            if (c.name == "time_utc")
                k = field_kind::utc_time;
            else if (c.kind == vexrec::column_kind::text)
                k = field_kind::text;
            else if (c.kind == vexrec::column_kind::real)
                k = field_kind::real;
            else if (c.kind == vexrec::column_kind::integer)
                k = field_kind::integer;
            // Indexed by field_kind, so the order must be that of the enum.
            static const char *const sql_types[] = {"MEDIUMINT", "INTEGER", "REAL", "TEXT",
                                                    "DATETIME"};
            l.kinds.push_back(k);
            create += ", \"" + std::string(c.name) + "\" " + sql_types[int(k)];
            insert += ", ?";
        }
        exec(create + ")");
        register_layer(name, description, "POINT");
        // Prepared after the CREATE has run, because SQLite resolves the table when it compiles
        // the statement.
        l.insert = prepare(insert + ")");
        return l;
    }

    void row(layer &l, std::span<const std::string> fields,
             const std::optional<vexgeo::point_fix> &where) {
        sqlite3_stmt *s = l.insert;
        // Without a position the geometry stays NULL and the extent is untouched; the row is still
        // written.
        if (where) {
            const std::string blob = point_blob(*where);
            sqlite3_bind_blob(s, 1, blob.data(), int(blob.size()), SQLITE_TRANSIENT);
            l.extent.add(where->lon, where->lat);
        }
        // Fields missing at the end become NULL and surplus ones are dropped.
        for (size_t i = 0; i < fields.size() && i < l.kinds.size(); ++i) {
            const std::string &f = fields[i];
            // Parameters count from 1 and the geometry has the first, so field 0 is parameter 2.
            const int at = int(i) + 2;
            if (f.empty())
                continue; // NULL, as the CSV's empty field
            const char *end = f.data() + f.size();
            switch (l.kinds[i]) {
            case field_kind::integer:
            case field_kind::big_integer: {
                int64_t v = 0;
                const auto [stop, ec] = std::from_chars(f.data(), end, v);
                // The whole field must be the number: "12" is bound as 12, while "12x" or a value
                // past 64 bits is bound as text, so that what the CSV holds is not lost.
                if (ec == std::errc() && stop == end)
                    sqlite3_bind_int64(s, at, v);
                else
                    sqlite3_bind_text(s, at, f.c_str(), -1, SQLITE_TRANSIENT);
                break;
            }
            case field_kind::real: {
                double v = 0;
                const auto [stop, ec] = std::from_chars(f.data(), end, v);
                // nan and inf: NULL, which is what SQLite makes of a NaN anyway.
                if (ec == std::errc() && stop == end && std::isfinite(v))
                    sqlite3_bind_double(s, at, v);
                break;
            }
            case field_kind::utc_time:
                sqlite3_bind_text(s, at, gpkg_time(f).c_str(), -1, SQLITE_TRANSIENT);
                break;
            case field_kind::text:
                sqlite3_bind_text(s, at, f.c_str(), -1, SQLITE_TRANSIENT);
                break;
            }
        }
        step(s);
    }

    // A line for each run of points no further apart in time than max_gap_s, as geotag
    // interpolates between them; a run of one point draws nothing.
    void write_track(const vexgeo::track_points *track, double max_gap_s) {
        // The table is made and registered even without a track, so the layer is always there, if
        // empty.
        exec("CREATE TABLE track (fid INTEGER PRIMARY KEY AUTOINCREMENT, geom LINESTRING, "
             "start_utc DATETIME, end_utc DATETIME, points MEDIUMINT)");
        register_layer("track", "the GPS track, a line where its points are close in time",
                       "LINESTRING");
        if (track == nullptr || track->empty())
            return;
        sqlite3_stmt *s = prepare("INSERT INTO track VALUES (NULL, ?, ?, ?, ?)");
        const vexgeo::held_point *p = track->begin();
        const size_t n = track->size();
        for (size_t first = 0; first < n;) {
            size_t last = first;
            // Each point is compared with the one before it, not with the start of the run, and a
            // gap of exactly max_gap_s still joins. With 60 s, times 0, 30, 80 and 200 give a line
            // of three points; the one at 200 is alone and gets no row.
            while (last + 1 < n && p[last + 1].t - p[last].t <= max_gap_s)
                ++last;
            const size_t count = last - first + 1;
            if (count >= 2) {
                // One missing height makes the whole line flat, since NaN marks a missing one and
                // the type allows no mixture.
                const bool z =
                    std::all_of(p + first, p + last + 1,
                                [](const vexgeo::held_point &q) { return !std::isnan(q.ele); });
                for (size_t i = first; i <= last; ++i)
                    track_extent_.add(p[i].lon, p[i].lat);
                const std::string head = line_head(count, z);
                // The exact final size, as incremental writes cannot make a blob longer: three
                // points with heights take 17 + 3 * 24 = 89 bytes.
                const sqlite3_uint64 size = head.size() + count * (z ? 24 : 16);
                // The row is made with a zeroed blob and its points written a block at a
                // time: a season's line whole would be held three times over.
                if (sqlite3_bind_zeroblob64(s, 1, size) != SQLITE_OK)
                    fail();
                sqlite3_bind_text(s, 2, utc_text(p[first].t).c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(s, 3, utc_text(p[last].t).c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int64(s, 4, int64_t(count));
                step(s);
                // The row has to exist before its blob can be opened; its rowid is the fid just
                // given.
                write_line(sqlite3_last_insert_rowid(db_), head, p + first, count, z);
            }
            first = last + 1;
        }
    }

    void write_line(sqlite3_int64 row, const std::string &head, const vexgeo::held_point *p,
                    size_t n, bool z) {
        // Fills the zeroed geometry in place. The handle is closed before each throw, since
        // close() finalizes statements only.
        sqlite3_blob *b = nullptr;
        if (sqlite3_blob_open(db_, "main", "track", "geom", row, 1, &b) != SQLITE_OK) {
            sqlite3_blob_close(b);
            fail();
        }
        // In points, so a block is at most 96 KiB besides the head. 5000 points with heights take
        // two writes: 98321 bytes at 0, the head included, then 21696 at 98321.
        constexpr size_t block = 4096;
        std::string out = head;
        int at = 0;
        for (size_t i = 0; i < n;) {
            // This loop moves the outer loop's i, which has no step of its own.
            for (const size_t end = std::min(n, i + block); i < end; ++i)
                put_line_point(out, p[i], z);
            if (sqlite3_blob_write(b, out.data(), int(out.size()), at) != SQLITE_OK) {
                sqlite3_blob_close(b);
                fail();
            }
            at += int(out.size());
            out.clear();
        }
        if (sqlite3_blob_close(b) != SQLITE_OK)
            fail();
    }

    void set_extent(const std::string &name, const bounds &b) {
        // A layer without points keeps a NULL extent; the infinities must not reach the file.
        if (b.empty())
            return;
        sqlite3_stmt *s = prepare("UPDATE gpkg_contents SET min_x = ?, min_y = ?, max_x = ?, "
                                  "max_y = ? WHERE table_name = ?");
        sqlite3_bind_double(s, 1, b.min_x);
        sqlite3_bind_double(s, 2, b.min_y);
        sqlite3_bind_double(s, 3, b.max_x);
        sqlite3_bind_double(s, 4, b.max_y);
        sqlite3_bind_text(s, 5, name.c_str(), -1, SQLITE_TRANSIENT);
        step(s);
    }

    fs::path target_;
    // Outlives the connection: the destructor's body closes the database before the members are
    // destroyed.
    scratch_dir scratch_;
    sqlite3 *db_ = nullptr;
    std::vector<sqlite3_stmt *> statements_;
    layer readings_, series_;
    bounds track_extent_;
};

} // namespace

std::unique_ptr<folder_geopackage>
make_folder_geopackage(const fs::path &dir, const vexgeo::track_points *track, double max_gap_s,
                       std::span<const vexrec::csv_column> extra) {
    return std::make_unique<sqlite_geopackage>(dir, track, max_gap_s, extra);
}

const char *folder_geopackage_missing() { return ""; }

} // namespace vexmo

// SPDX-License-Identifier: MIT
// CSV exports of a downloaded log (RFC 4180: comma separated, "\n" line ends, a header row, a
// field quoted only when it needs it): the entry table, the single readings and the series.
#ifndef VEXREC_RECORD_CSV_H
#define VEXREC_RECORD_CSV_H

#include <cstdint>
#include <istream>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "meas_record.h"

namespace vexrec {

// Shortest text that reads back to the same float; "nan", "inf", "-inf".
std::string format_float(float v);

// One field of a CSV row, quoted when it holds a comma, a quote or a line break.
std::string csv_field(std::string_view text);

// The most entries a log holds; entries.csv never has more rows.
inline constexpr uint32_t max_log_entries = 65536;

struct entry_row {
    int32_t index;
    uint32_t value;
    uint8_t flags;
}; // one slot of the log entry table

// file: the saved file's relative path; bytes: record_size bytes (a null pointer gives no rows).
struct record_ref {
    int32_t entry;
    uint32_t value;
    bool note;
    std::string file;
    const uint8_t *bytes;
};

// index,value,flags,note
void write_entries_csv(std::ostream &out, std::span<const entry_row> rows);
// Reads back what write_entries_csv wrote. On a malformed line, or past max_log_entries rows, it
// returns false, leaves rows untouched and says which line and why in error (quoting at most a
// few dozen characters of a field).
bool read_entries_csv(std::istream &in, std::vector<entry_row> &rows, std::string &error);

// What a row holds beyond its record, made by whoever knows the folder's time and place: the
// reading's time in UTC and its position, each as its column's text ("" for none).
struct row_extra {
    std::string time_utc, lat, lon, ele, position;
};

// unsigned_integer: a 32-bit unsigned value, which a signed 32-bit field would not hold.
enum class column_kind { integer, unsigned_integer, real, text };
struct csv_column {
    std::string_view name;
    column_kind kind; // what the text of every non-empty field reads as
};
// The columns of readings.csv and series.csv, in order.
std::span<const csv_column> readings_columns();
std::span<const csv_column> series_columns();

// The fields of a type-1 record's row, in readings_columns' order, into fields (replaced).
void readings_fields(const record_ref &r, const meas_fields &f, const row_extra &x,
                     std::vector<std::string> &fields);
// The fields of point (0 .. f.points - 1) of a type-2 record, in series_columns' order.
void series_fields(const record_ref &r, const meas_fields &f, int point, const row_extra &x,
                   std::vector<std::string> &fields);
// The header line of columns, "\n" included, appended to out.
void append_csv_header(std::string &out, std::span<const csv_column> columns);
// fields as one CSV line, "\n" included, appended to out.
void append_csv_row(std::string &out, std::span<const std::string> fields);

// One row per type-1 record.
void write_readings_csv(std::ostream &out, std::span<const record_ref> recs);
// One row per point of each type-2 record (at most 480 points, whatever its count says).
void write_series_csv(std::ostream &out, std::span<const record_ref> recs);

// The same files a record at a time, for a writer that never holds them whole: the header row,
// then each record's rows in turn; f is decode_record(r.bytes). A record of the other type, or
// with null bytes, gives no rows. Without x the UTC time and position columns are empty.
void write_readings_header(std::ostream &out);
void write_readings_rows(std::ostream &out, const record_ref &r, const meas_fields &f,
                         const row_extra &x = {});
void write_series_header(std::ostream &out);
void write_series_rows(std::ostream &out, const record_ref &r, const meas_fields &f,
                       const row_extra &x = {});

} // namespace vexrec

#endif

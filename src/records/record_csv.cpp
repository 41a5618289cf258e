// SPDX-License-Identifier: MIT
#include "record_csv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "meas_record.h"

namespace vexrec {

namespace {

// Reads and writes a log's entry list as CSV, and writes decoded records as two wider tables: one
// row for a record of type 1, or one row per point for a record of type 2. The entry reader stops
// at the first bad line and hands rows over only when the whole input has passed. For the wide
// tables, a column array supplies the header and a matching function fills a row's strings, which
// are then quoted and joined. Array and function are matched by position alone, so a column must
// be added, moved or removed in both.
constexpr const char *entries_header = "index,value,flags,note";

// Splits one line into fields; quoted fields may hold commas and doubled quotes.
bool split_csv_line(std::string_view line, std::vector<std::string> &fields, std::string &why) {
    fields.clear();
    size_t pos = 0;
    // Each pass takes one field from pos and leaves pos on the comma after it or at the end of the
    // line. A comma promises another field, so "a," gives two fields, the second empty, and an
    // empty line gives one empty field.
    for (;;) {
        std::string field;
        if (pos < line.size() && line[pos] == '"') {
            ++pos;
            for (;;) {
                if (pos >= line.size()) {
                    why = "unterminated quoted field";
                    return false;
                }
                if (line[pos] == '"') {
                    // A doubled quote stands for one quote and the field goes on; a single one
                    // closes it. So "a""b" in the line is read as a"b.
                    if (pos + 1 < line.size() && line[pos + 1] == '"') {
                        field += '"';
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                field += line[pos++];
            }
            // After the closing quote only a comma or the end may follow. Without this test the
            // comma step below would skip a character of text.
            if (pos < line.size() && line[pos] != ',') {
                why = "text after a quoted field";
                return false;
            }
        } else {
            // After a trailing comma pos equals the line's size. Both find and substr accept that
            // position, and the field comes out empty.
            size_t end = line.find(',', pos);
            if (end == std::string_view::npos)
                end = line.size();
            field.assign(line.substr(pos, end - pos));
            // A quote has meaning only as the first character of a field, so a"b is refused rather
            // than taken literally.
            if (field.find('"') != std::string::npos) {
                why = "quote inside an unquoted field";
                return false;
            }
            pos = end;
        }
        fields.push_back(std::move(field));
        if (pos >= line.size())
            return true;
        ++pos; // the comma
    }
}

template <typename T> bool parse_number(const std::string &text, T &value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: from_chars would accept the 12 of "12x" and stop there. It
    // skips no leading space and takes no plus sign, and a number too large for the type of value
    // sets ec.
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// A field as an error message quotes it: a line of megabytes is cut to its start.
std::string quoted(const std::string &field) {
    constexpr size_t shown = 40;
    if (field.size() <= shown)
        return "\"" + field + "\"";
    // Built by appends: GCC 12 at -O3 warns falsely (-Wrestrict) on "..." + a temporary string.
    return std::string("\"").append(field, 0, shown) + "\"... (" + std::to_string(field.size()) +
           " characters)";
}

// Any NaN, whatever its sign and payload, as one word that strtof and spreadsheets read; else
// the shortest text that reads back to the same float. Returns the end of the text.
char *float_chars(float v, char (&text)[32]) {
    // NaN is caught first because to_chars may add a sign to it. The text gets no terminator, so
    // callers need the returned end.
    if (std::isnan(v))
        return std::copy_n("nan", 3, text);
    // 32 characters hold any float's shortest form
    return std::to_chars(text, text + sizeof text, v).ptr;
}

void append_field(std::string &out, std::string_view text) {
    const auto special = [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; };
    // Text without special characters goes out as it is. Otherwise it is wrapped in quotes and
    // each inner quote is doubled, which is the form split_csv_line undoes.
    if (std::none_of(text.begin(), text.end(), special)) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

} // namespace

std::string format_float(float v) {
    char text[32];
    return std::string(text, float_chars(v, text));
}

std::string csv_field(std::string_view text) {
    std::string field;
    append_field(field, text);
    return field;
}

void write_entries_csv(std::ostream &out, std::span<const entry_row> rows) {
    out << entries_header << '\n';
    // flags is widened because a stream would print a uint8_t as a character. The note column is
    // bit 0 of flags written out again, which read_entries_csv checks.
    for (const entry_row &r : rows)
        out << r.index << ',' << r.value << ',' << unsigned(r.flags) << ',' << (r.flags & 1)
            << '\n';
}

bool read_entries_csv(std::istream &in, std::vector<entry_row> &rows, std::string &error) {
    // Rows gather here and move to the caller's vector at the very end, so a failure on a late
    // line leaves that vector as it was.
    std::vector<entry_row> read;
    std::vector<std::string> fields;
    std::string line, why;
    bool header_seen = false;
    for (long number = 1; std::getline(in, line); ++number) {
        // A spreadsheet that saved the file again may have given it CRLF line ends.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        auto fail = [&](const std::string &text) {
            error = "line " + std::to_string(number) + ": " + text;
            return false;
        };
        if (number == 1) {
            // The comparison is exact, so reordered or renamed columns are refused before a value
            // can land in the wrong member.
            if (line != entries_header)
                return fail("expected the header \"" + std::string(entries_header) + "\"");
            header_seen = true;
            continue;
        }
        // Tested before the line is parsed: a list of exactly max_log_entries passes, and one
        // further line of whatever content fails here.
        if (read.size() == max_log_entries)
            return fail("more than the " + std::to_string(max_log_entries) +
                        " entries a log holds");
        if (!split_csv_line(line, fields, why))
            return fail(why);
        if (fields.size() != 4)
            return fail("expected 4 fields (index,value,flags,note), found " +
                        std::to_string(fields.size()));
        entry_row r{};
        unsigned flags = 0, note = 0;
        if (!parse_number(fields[0], r.index))
            return fail("index " + quoted(fields[0]) + " is not a 32-bit integer");
        if (!parse_number(fields[1], r.value))
            return fail("value " + quoted(fields[1]) + " is not an unsigned 32-bit integer");
        // Kept as unsigned until it is checked: 256 cast straight to uint8_t would become 0.
        if (!parse_number(fields[2], flags) || flags > 255)
            return fail("flags " + quoted(fields[2]) + " is not a number from 0 to 255");
        if (!parse_number(fields[3], note) || note > 1)
            return fail("note " + quoted(fields[3]) + " is not 0 or 1");
        // note repeats bit 0 of flags, so flags 3 needs note 1 and flags 2 needs note 0. An edit
        // to one column alone is refused, since it would be unclear which of the two was meant.
        if (note != (flags & 1u))
            return fail("note " + fields[3] + " disagrees with bit 0 of flags " + fields[2]);
        r.flags = static_cast<uint8_t>(flags);
        read.push_back(r);
    }
    if (in.bad()) {
        error = "read error";
        return false;
    }
    if (!header_seen) {
        error = "empty input: no header \"" + std::string(entries_header) + "\"";
        return false;
    }
    rows = std::move(read);
    return true;
}

namespace {

using K = column_kind;

// The eleven columns both files end with: the UTC time, the value under its unit's own column,
// the position.
#define VEXREC_EXTRA_COLUMNS                                                                     \
  {"time_utc", K::text}, {"susc_si", K::real}, {"susc_cgs", K::real}, {"susc_percent", K::real}, \
      {"cond_s_per_m", K::real}, {"res_ohm_m", K::real}, {"cond_percent", K::real},              \
      {"lat", K::real}, {"lon", K::real}, {"ele", K::real}, {                                    \
    "position", K::text                                                                          \
  }

// Same order as the calls in readings_fields. Only the names reach the CSV header; the kinds are
// there for callers of readings_columns.
constexpr csv_column readings_table[] = {{"entry", K::integer},
                                         {"file", K::text},
                                         {"entry_value", K::unsigned_integer},
                                         {"note", K::integer},
                                         {"lead_value", K::integer},
                                         {"lead_byte", K::integer},
                                         {"extra_value", K::integer},
                                         {"time", K::text},
                                         {"type", K::integer},
                                         {"curve_s", K::integer},
                                         {"curve_c", K::integer},
                                         {"pin", K::integer},
                                         {"error", K::integer},
                                         {"dia", K::integer},
                                         {"susc", K::real},
                                         {"susc_unit", K::text},
                                         {"cond", K::real},
                                         {"cond_unit", K::text},
                                         {"bracket_value", K::integer},
                                         {"point_count", K::integer},
                                         {"mode", K::text},
                                         VEXREC_EXTRA_COLUMNS};

// Same order as the calls in series_fields. The record's own columns repeat on every point's row,
// so each row can be read by itself.
constexpr csv_column series_table[] = {{"entry", K::integer},
                                       {"file", K::text},
                                       {"entry_value", K::unsigned_integer},
                                       {"lead_value", K::integer},
                                       {"lead_byte", K::integer},
                                       {"time", K::text},
                                       {"curve_s", K::integer},
                                       {"curve_c", K::integer},
                                       {"point_count", K::integer},
                                       {"point", K::integer},
                                       {"marked", K::integer},
                                       {"a", K::real},
                                       {"a_unit", K::text},
                                       {"b", K::real},
                                       {"b_unit", K::text},
                                       VEXREC_EXTRA_COLUMNS};

#undef VEXREC_EXTRA_COLUMNS

void header_of(std::ostream &out, std::span<const csv_column> columns) {
    std::string line;
    append_csv_header(line, columns);
    out << line;
}

// Fills a row's fields in turn, reusing their strings: a log's rows then cost no allocation
// after the first.
class field_sink {
public:
    explicit field_sink(std::vector<std::string> &fields) : fields_(fields) {}
    // Drops fields left from an earlier, longer row: a vector that last held the 32 readings
    // fields is cut to 26 after a series row. The vector has its right size only once the sink is
    // gone.
    ~field_sink() { fields_.resize(used_); }
    // The reference holds only until the following call, which may grow the vector and move its
    // strings. A reused string still has its old text, so the caller must overwrite or clear it.
    std::string &next() {
        if (used_ == fields_.size())
            fields_.emplace_back();
        return fields_[used_++];
    }
    void text(std::string_view t) { next().assign(t); }
    template <typename T> void num(T v) {
        char digits[24];
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
        (void)ec; // 24 characters hold any 64-bit integer
        next().assign(digits, end);
    }
    // Field k of this row again, or nothing. Indexed only once the next field exists: making
    // it may move every field.
    void copy_or_empty(bool copy, size_t k) {
        std::string &field = next();
        // The clear matters: the reused string may still hold the value from the row before, which
        // would then appear under the wrong unit.
        if (copy)
            field.assign(fields_[k]);
        else
            field.clear();
    }
    // Read just before a field is added, this is the index that field will get.
    size_t used() const { return used_; }

private:
    std::vector<std::string> &fields_;
    size_t used_ = 0;
};

void add_time(field_sink &out, const meas_fields &f) {
    char text[32];
    iso_time(f, text);
    out.text(text);
}

void add_mode(field_sink &out, uint32_t mode) {
    char text[16];
    // Eight digits keep the leading zeros, so the text has a fixed width: type 1 with the CGS bit
    // reads 0x04000001.
    std::snprintf(text, sizeof text, "0x%08X", mode);
    out.text(text);
}

// The extra columns after the record's own: nothing is converted, a value only moves into the
// column of the unit it was measured in. susc and cond are fields already in out.
void add_extra(field_sink &out, size_t susc, std::string_view susc_unit, size_t cond,
               std::string_view cond_unit, const row_extra &x) {
    out.text(x.time_utc);
    // One field per unit, in the order of the susc_si, susc_cgs and susc_percent columns. For
    // "CGS" the three fields are empty, the value, empty. The spellings must match those set in
    // decode_record, since a unit that equals none of them leaves all three empty.
    for (std::string_view unit : {"SI", "CGS", "%"})
        out.copy_or_empty(susc_unit == unit, susc);
    // The same for cond_s_per_m, res_ohm_m and cond_percent.
    for (std::string_view unit : {"S/m", "Ohm.m", "%"})
        out.copy_or_empty(cond_unit == unit, cond);
    out.text(x.lat);
    out.text(x.lon);
    out.text(x.ele);
    out.text(x.position);
}

void add_float(field_sink &out, float v) {
    char text[32];
    out.next().assign(text, float_chars(v, text));
}

} // namespace

std::span<const csv_column> readings_columns() { return readings_table; }
std::span<const csv_column> series_columns() { return series_table; }

void readings_fields(const record_ref &r, const meas_fields &f, const row_extra &x,
                     std::vector<std::string> &fields) {
    field_sink out(fields);
    out.num(r.entry);
    out.text(r.file);
    out.num(r.value);
    out.num(r.note ? 1 : 0);
    out.num(f.lead_value);
    out.num(unsigned(f.lead_byte));
    out.num(f.extra_value);
    add_time(out, f);
    out.num(f.type);
    out.num(f.curve_s);
    out.num(f.curve_c);
    out.num(unsigned(f.pin));
    out.num(unsigned(f.error));
    out.num(unsigned(f.dia));
    // Taken before the value is added, so it is the value's own index, here 14, and cond below
    // gets 16. add_extra copies the finished text from there, so both columns show the same
    // digits.
    const size_t susc = out.used();
    add_float(out, f.susc);
    out.text(f.susc_unit);
    const size_t cond = out.used();
    add_float(out, f.cond);
    out.text(f.cond_unit);
    out.num(f.bracket_value);
    out.num(f.point_count);
    add_mode(out, f.mode);
    add_extra(out, susc, f.susc_unit, cond, f.cond_unit, x);
}

void series_fields(const record_ref &r, const meas_fields &f, int point, const row_extra &x,
                   std::vector<std::string> &fields) {
    field_sink out(fields);
    out.num(r.entry);
    out.text(r.file);
    out.num(r.value);
    out.num(f.lead_value);
    out.num(unsigned(f.lead_byte));
    add_time(out, f);
    out.num(f.curve_s);
    out.num(f.curve_c);
    // The count as stored, which may be negative or above 480 and so differ from the number of
    // rows written.
    out.num(f.point_count);
    out.num(point);
    // The points are not part of f and come straight from the record, so r.bytes must be the
    // record that f was decoded from. A point outside 0..479 gives marked 0 and "nan" for both
    // values.
    out.num(point_marked(r.bytes, point) ? 1 : 0);
    const size_t a = out.used();
    add_float(out, point_a(r.bytes, point));
    // Series a shares the unit of susc and series b that of cond, so add_extra can sort them into
    // the same unit columns as a reading.
    out.text(f.susc_unit);
    const size_t b = out.used();
    add_float(out, point_b(r.bytes, point));
    out.text(f.cond_unit);
    add_extra(out, a, f.susc_unit, b, f.cond_unit, x);
}

void append_csv_header(std::string &out, std::span<const csv_column> columns) {
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i)
            out += ',';
        // Names go out unquoted, so a name in a column table must hold no comma, quote or line
        // break.
        out += columns[i].name;
    }
    out += '\n';
}

void append_csv_row(std::string &out, std::span<const std::string> fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            out += ',';
        // An empty field leaves nothing between its commas, so the number of columns stays the
        // same on every row.
        append_field(out, fields[i]);
    }
    out += '\n';
}

void write_readings_header(std::ostream &out) { header_of(out, readings_table); }

void write_readings_rows(std::ostream &out, const record_ref &r, const meas_fields &f,
                         const row_extra &x) {
    // Records of another type are passed over without an error, so the same list can go to both
    // this and the series writer. Types 0 and 3 appear in neither table.
    if (r.bytes == nullptr || f.type != 1)
        return;
    std::vector<std::string> fields;
    readings_fields(r, f, x, fields);
    std::string line;
    append_csv_row(line, fields);
    out << line;
}

void write_readings_csv(std::ostream &out, std::span<const record_ref> recs) {
    write_readings_header(out);
    // The null test is needed here as well as in write_readings_rows, because decode_record reads
    // the bytes before that function is entered.
    for (const record_ref &r : recs)
        if (r.bytes != nullptr)
            write_readings_rows(out, r, decode_record(r.bytes));
}

void write_series_header(std::ostream &out) { header_of(out, series_table); }

void write_series_rows(std::ostream &out, const record_ref &r, const meas_fields &f,
                       const row_extra &x) {
    if (r.bytes == nullptr || f.type != 2)
        return;
    // Both live outside the loop so that later points reuse the strings of the first. All rows of
    // the record are gathered in lines and reach the stream in one write.
    std::vector<std::string> fields;
    std::string lines;
    // Bounded by points and not by point_count: a stored count of 500 gives 480 rows, and a
    // negative one gives none.
    for (int i = 0; i < f.points; ++i) {
        series_fields(r, f, i, x, fields);
        append_csv_row(lines, fields);
    }
    out << lines;
}

void write_series_csv(std::ostream &out, std::span<const record_ref> recs) {
    // The header goes out even when no record is of type 2, so the output then is a table without
    // rows.
    write_series_header(out);
    for (const record_ref &r : recs)
        if (r.bytes != nullptr)
            write_series_rows(out, r, decode_record(r.bytes));
}

} // namespace vexrec

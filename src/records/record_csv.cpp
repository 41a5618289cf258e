// SPDX-License-Identifier: MIT
#include "record_csv.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "meas_record.h"

namespace vexrec {

namespace {

constexpr const char *entries_header = "index,value,flags,note";

// Splits one line into fields; quoted fields may hold commas and doubled quotes.
bool split_csv_line(std::string_view line, std::vector<std::string> &fields, std::string &why) {
    fields.clear();
    size_t pos = 0;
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
            if (pos < line.size() && line[pos] != ',') {
                why = "text after a quoted field";
                return false;
            }
        } else {
            size_t end = line.find(',', pos);
            if (end == std::string_view::npos)
                end = line.size();
            field.assign(line.substr(pos, end - pos));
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
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// A field as an error message quotes it: a line of megabytes is cut to its start.
std::string quoted(const std::string &field) {
    constexpr size_t shown = 40;
    if (field.size() <= shown)
        return "\"" + field + "\"";
    return "\"" + field.substr(0, shown) + "\"... (" + std::to_string(field.size()) +
           " characters)";
}

std::string mode_text(uint32_t mode) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", mode);
    return text;
}

} // namespace

std::string format_float(float v) {
    // Any NaN, whatever its sign and payload, as one word that strtof and spreadsheets read.
    if (std::isnan(v))
        return "nan";
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    (void)ec; // 32 characters hold any float's shortest form
    return std::string(text, end);
}

std::string csv_field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

void write_entries_csv(std::ostream &out, std::span<const entry_row> rows) {
    out << entries_header << '\n';
    for (const entry_row &r : rows)
        out << r.index << ',' << r.value << ',' << unsigned(r.flags) << ',' << (r.flags & 1)
            << '\n';
}

bool read_entries_csv(std::istream &in, std::vector<entry_row> &rows, std::string &error) {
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
            if (line != entries_header)
                return fail("expected the header \"" + std::string(entries_header) + "\"");
            header_seen = true;
            continue;
        }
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
        if (!parse_number(fields[2], flags) || flags > 255)
            return fail("flags " + quoted(fields[2]) + " is not a number from 0 to 255");
        if (!parse_number(fields[3], note) || note > 1)
            return fail("note " + quoted(fields[3]) + " is not 0 or 1");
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

void write_readings_header(std::ostream &out) {
    out << "entry,file,entry_value,note,lead_value,lead_byte,extra_value,time,type,curve_s,"
           "curve_c,pin,error,dia,susc,susc_unit,cond,cond_unit,bracket_value,point_count,mode\n";
}

void write_readings_rows(std::ostream &out, const record_ref &r, const meas_fields &f) {
    if (r.bytes == nullptr || f.type != 1)
        return;
    out << r.entry << ',' << csv_field(r.file) << ',' << r.value << ',' << (r.note ? 1 : 0) << ','
        << f.lead_value << ',' << unsigned(f.lead_byte) << ',' << f.extra_value << ','
        << iso_time(f) << ',' << f.type << ',' << f.curve_s << ',' << f.curve_c << ','
        << unsigned(f.pin) << ',' << unsigned(f.error) << ',' << unsigned(f.dia) << ','
        << format_float(f.susc) << ',' << csv_field(f.susc_unit) << ',' << format_float(f.cond)
        << ',' << csv_field(f.cond_unit) << ',' << f.bracket_value << ',' << f.point_count << ','
        << mode_text(f.mode) << '\n';
}

void write_readings_csv(std::ostream &out, std::span<const record_ref> recs) {
    write_readings_header(out);
    for (const record_ref &r : recs)
        if (r.bytes != nullptr)
            write_readings_rows(out, r, decode_record(r.bytes));
}

void write_series_header(std::ostream &out) {
    out << "entry,file,entry_value,lead_value,lead_byte,time,curve_s,curve_c,point_count,point,"
           "marked,a,a_unit,b,b_unit\n";
}

void write_series_rows(std::ostream &out, const record_ref &r, const meas_fields &f) {
    if (r.bytes == nullptr || f.type != 2)
        return;
    // The part of each row that every point of the record shares.
    const std::string lead = std::to_string(r.entry) + ',' + csv_field(r.file) + ',' +
                             std::to_string(r.value) + ',' + std::to_string(f.lead_value) + ',' +
                             std::to_string(unsigned(f.lead_byte)) + ',' + iso_time(f) + ',' +
                             std::to_string(f.curve_s) + ',' + std::to_string(f.curve_c) + ',' +
                             std::to_string(f.point_count);
    for (int i = 0; i < f.points; ++i)
        out << lead << ',' << i << ',' << (point_marked(r.bytes, i) ? 1 : 0) << ','
            << format_float(point_a(r.bytes, i)) << ',' << csv_field(f.susc_unit) << ','
            << format_float(point_b(r.bytes, i)) << ',' << csv_field(f.cond_unit) << '\n';
}

void write_series_csv(std::ostream &out, std::span<const record_ref> recs) {
    write_series_header(out);
    for (const record_ref &r : recs)
        if (r.bytes != nullptr)
            write_series_rows(out, r, decode_record(r.bytes));
}

} // namespace vexrec

// SPDX-License-Identifier: MIT
#include "record_print.h"

#include <algorithm>
#include <cstdarg>

#include "meas_record.h"

namespace vexrec {

namespace {

// Turns one record into text: record_text decodes it once, picks a layout by its type and builds a
// single string through append, which stays empty for a type it has no layout for. print_record
// then writes that string's bytes as they are.
constexpr int points_per_line = 5;

// printf onto the end of out.
[[gnu::format(printf, 2, 3)]] void append(std::string &out, const char *format, ...) {
    // vsnprintf returns the length it wanted, not the length it stored, so the append below is
    // capped at 1023 characters: a longer piece is cut. A negative return, an error, adds nothing.
    char line[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0)
        out.append(line, std::min(size_t(n), sizeof line - 1));
}

void append_series(std::string &out, const uint8_t *record, int points) {
    // The header line has already ended, so a series without points shows as one empty line.
    if (points == 0) {
        out += '\n';
        return;
    }
    for (int i = 0; i < points; ++i) {
        if (i % points_per_line == 0)
            out += "                ";
        bool marked = point_marked(record, i);
        append(out, "%c%8.3f %6.1f%c", marked ? '[' : '(', double(point_a(record, i)),
               double(point_b(record, i)), marked ? ']' : ')');
        // Seven points break after i = 4 and i = 6. With five, i = 4 meets both tests and still
        // gives one break.
        if (i + 1 == points || (i + 1) % points_per_line == 0)
            out += '\n';
    }
}

} // namespace

std::string record_text(const uint8_t *record) {
    const meas_fields f = decode_record(record);
    std::string out;
    if (f.type == 1) {
        append(out,
               "%d: %d %d %.4d/%.2d/%.2d %.2d:%.2d:%.2d Type=%d,CurveS=%d,CurveC=%d,Pin=%d,"
               "Error=%d,Dia=%2d    Susc=%6.3f%s Cond=%6.1f%s [%2d/%2d]\n",
               f.lead_value, f.lead_byte, f.extra_value, f.year, f.month, f.day, f.hour, f.minute,
               f.second, f.type, f.curve_s, f.curve_c, f.pin, f.error, f.dia, double(f.susc),
               f.susc_unit, double(f.cond), f.cond_unit, f.bracket_value, f.point_count);
    } else if (f.type == 2) {
        append(out, "%d: %d %.4d/%.2d/%.2d %.2d:%.2d:%.2d Type=%d,CurveS=%d,CurveC=%d [%2d]\n",
               f.lead_value, f.lead_byte, f.year, f.month, f.day, f.hour, f.minute, f.second,
               f.type, f.curve_s, f.curve_c, f.point_count);
        append_series(out, record, f.points);
    }
    return out;
}

void print_record(FILE *out, const uint8_t *record) {
    const std::string text = record_text(record);
    std::fwrite(text.data(), 1, text.size(), out);
}

} // namespace vexrec

// SPDX-License-Identifier: MIT
#include "record_print.h"

#include "meas_record.h"

namespace vexrec {

namespace {

constexpr int points_per_line = 5;

void print_series(FILE *out, const uint8_t *record, int points) {
    if (points == 0) {
        std::fputc('\n', out);
        return;
    }
    for (int i = 0; i < points; ++i) {
        if (i % points_per_line == 0)
            std::fputs("                ", out);
        bool marked = point_marked(record, i);
        std::fprintf(out, "%c%8.3f %6.1f%c", marked ? '[' : '(', double(point_a(record, i)),
                     double(point_b(record, i)), marked ? ']' : ')');
        if (i + 1 == points || (i + 1) % points_per_line == 0)
            std::fputc('\n', out);
    }
}

} // namespace

void print_record(FILE *out, const uint8_t *record) {
    const meas_fields f = decode_record(record);
    if (f.type == 1) {
        std::fprintf(out,
                     "%d: %d %d %.4d/%.2d/%.2d %.2d:%.2d:%.2d Type=%d,CurveS=%d,CurveC=%d,Pin=%d,"
                     "Error=%d,Dia=%2d    Susc=%6.3f%s Cond=%6.1f%s [%2d/%2d]\n",
                     f.lead_value, f.lead_byte, f.extra_value, f.year, f.month, f.day, f.hour,
                     f.minute, f.second, f.type, f.curve_s, f.curve_c, f.pin, f.error, f.dia,
                     double(f.susc), f.susc_unit, double(f.cond), f.cond_unit, f.bracket_value,
                     f.point_count);
    } else if (f.type == 2) {
        std::fprintf(out,
                     "%d: %d %.4d/%.2d/%.2d %.2d:%.2d:%.2d Type=%d,CurveS=%d,CurveC=%d [%2d]\n",
                     f.lead_value, f.lead_byte, f.year, f.month, f.day, f.hour, f.minute, f.second,
                     f.type, f.curve_s, f.curve_c, f.point_count);
        print_series(out, record, f.points);
    }
}

} // namespace vexrec

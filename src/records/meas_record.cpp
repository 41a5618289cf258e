// SPDX-License-Identifier: MIT
#include "meas_record.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace vexrec {

namespace {

// Turns the packed little-endian bytes of one measurement record into plain fields, and builds the
// time text and the file name that go with a record. decode_record reads the fixed fields in one
// go, while the series stays in the record's bytes and is fetched point by point through point_a,
// point_b and point_marked. Callers therefore keep the same record_size bytes alive for as long as
// they read points. Out-of-range point numbers are answered without touching the bytes.
uint32_t le_u32(const uint8_t *p) {
    // Each byte is widened before its shift: as a promoted int, a top byte of 0x80 or more would
    // be shifted into the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int32_t le_i32(const uint8_t *p) { return static_cast<int32_t>(le_u32(p)); }

float le_f32(const uint8_t *p) { return std::bit_cast<float>(le_u32(p)); }

bool point_in_range(int i) { return i >= 0 && i < max_points; }

} // namespace

meas_fields decode_record(const uint8_t *r) {
    meas_fields f{};
    f.lead_value = le_i32(r + off::lead_value);
    f.extra_value = le_i32(r + off::extra_value);
    // Low byte first: 0xE1 then 0x07 gives 0x07E1, the year 2017.
    f.year = static_cast<uint16_t>(r[off::year] | r[off::year + 1] << 8);
    f.month = r[off::month];
    f.day = r[off::day];
    f.hour = r[off::hour];
    f.minute = r[off::minute];
    f.second = r[off::second];
    f.mode = le_u32(r + off::mode);
    // A mode of 0x00020101 gives type 1, curve_s 1 and curve_c 2. The unit bits 26 and 27 lie
    // above all three.
    f.type = static_cast<int>(f.mode & 0x3);
    f.curve_s = static_cast<int>((f.mode >> 8) & 0xFF);
    f.curve_c = static_cast<int>((f.mode >> 16) & 0xFF);
    f.pin = r[off::pin];
    f.error = r[off::error];
    f.dia = r[off::dia];
    f.lead_byte = r[off::lead_byte];
    f.susc = le_f32(r + off::susc);
    f.cond = le_f32(r + off::cond);
    // A nonzero curve wins over the unit bit. The units point at string literals, so they outlive
    // the record's bytes.
    f.susc_unit = f.curve_s != 0 ? "%" : (f.mode & mode_susc_cgs) ? "CGS" : "SI";
    f.cond_unit = f.curve_c != 0 ? "%" : (f.mode & mode_cond_ohm_m) ? "Ohm.m" : "S/m";
    f.bracket_value = le_i32(r + off::bracket_value);
    f.point_count = le_i32(r + off::point_count);
    // The record holds 480 points whatever the count says.
    f.points = f.point_count < 0 ? 0 : f.point_count > max_points ? max_points : f.point_count;
    return f;
}

float point_a(const uint8_t *record, int i) {
    if (!point_in_range(i))
        return std::nanf("");
    // Point 479 ends at byte 2075, just where the series of point_b begins.
    return le_f32(record + off::point_a + 4 * size_t(i));
}

float point_b(const uint8_t *record, int i) {
    if (!point_in_range(i))
        return std::nanf("");
    return le_f32(record + off::point_b + 4 * size_t(i));
}

bool point_marked(const uint8_t *record, int i) {
    if (!point_in_range(i))
        return false;
    // Lowest bit first: point 10 is bit 2 of the second mask byte.
    return (record[off::point_mask + size_t(i / 8)] >> (i % 8)) & 1;
}

void iso_time(const meas_fields &f, char (&text)[32]) {
    const int parts[] = {f.year, f.month, f.day, f.hour, f.minute, f.second};
    // The quick path below writes a fixed number of digits, so a stored month of 255 would come
    // out as 55. Such values take the printf path, which widens.
    if (parts[0] > 9999 || std::any_of(parts + 1, std::end(parts), [](int v) { return v > 99; })) {
        std::snprintf(text, sizeof text, "%.4d-%.2d-%.2dT%.2d:%.2d:%.2d", f.year, f.month, f.day,
                      f.hour, f.minute, f.second);
        return;
    }
    // Every row of a log carries its time: this is the common case, without printf.
    char *p = text;
    // Fills n places from the right, which gives the leading zeros, then moves p past them.
    const auto digits = [&p](int v, int n) {
        for (int k = n - 1; k >= 0; --k, v /= 10)
            p[k] = char('0' + v % 10);
        p += n;
    };
    digits(f.year, 4);
    const char separators[] = "--T::";
    for (int k = 1; k < 6; ++k) {
        *p++ = separators[k - 1];
        digits(parts[k], 2);
    }
    *p = '\0';
}

std::string iso_time(const meas_fields &f) {
    char text[32];
    iso_time(f, text);
    return text;
}

void record_file_name(int32_t index, std::span<char> out) {
    if (out.empty())
        return;
    if (index == -1)
        std::snprintf(out.data(), out.size(), "meas/last.dat");
    else
        std::snprintf(out.data(), out.size(), "meas/meas%.4d.dat", index);
}

std::string record_file_name(int32_t index) {
    // Named for every record at every step of a download: the usual four digits without printf.
    if (index >= 0 && index <= 9999) {
        // Position 12 is the last zero. Index 42 puts 2 there and 4 at position 11, giving
        // meas0042; index 0 leaves the name as it is.
        std::string name = "meas/meas0000.dat";
        for (size_t k = 12; index > 0; --k, index /= 10)
            name[k] = char('0' + index % 10);
        return name;
    }
    char text[32]; // the longest name, of INT32_MIN, has 24 characters
    record_file_name(index, text);
    return text;
}

} // namespace vexrec

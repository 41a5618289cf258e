// SPDX-License-Identifier: MIT
// The instrument's measurement record file (4063 packed little-endian bytes, several fields
// unaligned) decoded into plain fields.
#ifndef VEXREC_MEAS_RECORD_H
#define VEXREC_MEAS_RECORD_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vexrec {

inline constexpr size_t record_size = 4063;
inline constexpr int max_points = 480;

// Byte offsets of the interpreted fields.
namespace off {
inline constexpr size_t lead_value = 4;
inline constexpr size_t extra_value = 8;
inline constexpr size_t year = 12;
inline constexpr size_t month = 14;
inline constexpr size_t day = 15;
inline constexpr size_t hour = 16;
inline constexpr size_t minute = 17;
inline constexpr size_t second = 18;
inline constexpr size_t mode = 19;
inline constexpr size_t pin = 23;
inline constexpr size_t error = 24;
inline constexpr size_t dia = 25;
inline constexpr size_t lead_byte = 42;
inline constexpr size_t susc = 43;
inline constexpr size_t cond = 47;
inline constexpr size_t bracket_value = 87;
inline constexpr size_t point_count = 91;
inline constexpr size_t point_mask = 95;
inline constexpr size_t point_a = 155;
inline constexpr size_t point_b = 2075;
} // namespace off

// Bits of the mode word that pick a unit when the matching curve is 0.
inline constexpr uint32_t mode_susc_cgs = 1u << 26;
inline constexpr uint32_t mode_cond_ohm_m = 1u << 27;

struct meas_fields { // every interpreted field of a record, decoded
    int32_t lead_value, extra_value;
    uint16_t year;
    uint8_t month, day, hour, minute, second;
    uint32_t mode;
    int type;
    int curve_s, curve_c; // type = mode & 3, curves from the mode word
    uint8_t pin, error, dia, lead_byte;
    float susc, cond;
    const char *susc_unit, *cond_unit; // "%", "CGS", "SI" / "%", "Ohm.m", "S/m"
    int32_t bracket_value, point_count;
    int points; // point_count clamped to 0..480
};

meas_fields decode_record(const uint8_t *record); // record: record_size bytes

// Point i of the series, i in 0..479; outside that range NaN / false, never a read past the
// record.
float point_a(const uint8_t *record, int i);
float point_b(const uint8_t *record, int i);
bool point_marked(const uint8_t *record, int i);

// "2017-10-27T12:05:09": the instrument's local time, no zone; the fields as stored, even when
// they make no valid date.
std::string iso_time(const meas_fields &f);
// The same into text, NUL-terminated (at most 31 characters).
void iso_time(const meas_fields &f, char (&text)[32]);

// "meas/meas%.4d.dat", "meas/last.dat" for -1.
std::string record_file_name(int32_t index);
// The same into a caller's buffer, terminated and cut to fit, for callers that keep off the heap.
void record_file_name(int32_t index, std::span<char> out);

} // namespace vexrec

#endif

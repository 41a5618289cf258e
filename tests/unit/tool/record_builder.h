// SPDX-License-Identifier: MIT
// Encodes a measurement record file from named fields, at the offsets of the record layout.
// Bytes that no field covers hold noise, so a read from a wrong offset shows in the text.
#ifndef RECORD_BUILDER_H
#define RECORD_BUILDER_H

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "record_layout.h"

struct RecordFields {
    int32_t lead_value = 0;
    int32_t extra_value = 0;
    uint16_t year = 0;
    uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    uint32_t mode = 0;
    uint8_t pin = 0, error = 0, dia = 0, lead_byte = 0;
    float susc = 0, cond = 0;
    int32_t bracket_value = 0;
    int32_t point_count = 0;
    std::vector<int> marked;    // point indices whose mask bit is set
    std::vector<float> point_a; // values of points 0..size-1; the rest is noise
    std::vector<float> point_b;
};

// Unmasked, unlike the simulator's make_mode, so a test may set any bit.
inline uint32_t mode_word(uint32_t type, uint32_t curve_s = 0, uint32_t curve_c = 0,
                          bool susc_cgs = false, bool cond_ohm_m = false) {
    return type | curve_s << 8 | curve_c << 16 | (susc_cgs ? vexsim::rec::susc_cgs : 0u) |
           (cond_ohm_m ? vexsim::rec::cond_ohm_m : 0u);
}

inline std::vector<uint8_t> encode_record(const RecordFields &f) {
    namespace rec = vexsim::rec;
    std::vector<uint8_t> r(rec::size, 0x5A);
    auto put = [&r](size_t offset, uint32_t value, int width) {
        for (int i = 0; i < width; ++i)
            r[offset + size_t(i)] = uint8_t(value >> (8 * i));
    };
    put(rec::lead_value, uint32_t(f.lead_value), 4);
    put(rec::extra_value, uint32_t(f.extra_value), 4);
    put(rec::year, f.year, 2);
    put(rec::month, f.month, 1);
    put(rec::day, f.day, 1);
    put(rec::hour, f.hour, 1);
    put(rec::minute, f.minute, 1);
    put(rec::second, f.second, 1);
    put(rec::mode, f.mode, 4);
    put(rec::pin, f.pin, 1);
    put(rec::error, f.error, 1);
    put(rec::dia, f.dia, 1);
    put(rec::lead_byte, f.lead_byte, 1);
    put(rec::susc, std::bit_cast<uint32_t>(f.susc), 4);
    put(rec::cond, std::bit_cast<uint32_t>(f.cond), 4);
    put(rec::bracket_value, uint32_t(f.bracket_value), 4);
    put(rec::point_count, uint32_t(f.point_count), 4);
    // The mask runs up to the first point.
    std::fill(r.begin() + long(rec::point_mask), r.begin() + long(rec::point_a), uint8_t(0));
    for (int p : f.marked)
        r[rec::point_mask + size_t(p / 8)] |= uint8_t(1u << (p % 8));
    for (size_t i = 0; i < f.point_a.size(); ++i)
        put(rec::point_a + 4 * i, std::bit_cast<uint32_t>(f.point_a[i]), 4);
    for (size_t i = 0; i < f.point_b.size(); ++i)
        put(rec::point_b + 4 * i, std::bit_cast<uint32_t>(f.point_b[i]), 4);
    return r;
}

// The worked examples of the record format: a single reading and a series of seven points.
inline RecordFields example_single() {
    RecordFields f;
    f.lead_value = 17;
    f.lead_byte = 3;
    f.extra_value = 5;
    f.year = 2017;
    f.month = 10;
    f.day = 27;
    f.hour = 12;
    f.minute = 5;
    f.second = 9;
    f.mode = mode_word(1);
    f.dia = 4;
    f.susc = 1.25f;
    f.cond = 12.5f;
    f.bracket_value = 1;
    f.point_count = 3;
    return f;
}

inline RecordFields example_series() {
    RecordFields f;
    f.lead_value = 18;
    f.lead_byte = 3;
    f.year = 2017;
    f.month = 10;
    f.day = 27;
    f.hour = 12;
    f.minute = 6;
    f.second = 0;
    f.mode = mode_word(2);
    f.point_count = 7;
    f.marked = {1};
    for (int i = 0; i < 7; ++i) {
        f.point_a.push_back(0.5f * float(i));
        f.point_b.push_back(10.0f * float(i));
    }
    return f;
}

// Their printouts, as the record format gives them.
inline const std::string example_single_text =
    "17: 3 5 2017/10/27 12:05:09 Type=1,CurveS=0,CurveC=0,Pin=0,Error=0,Dia= 4    "
    "Susc= 1.250SI Cond=  12.5S/m [ 1/ 3]\n";

inline const std::string example_series_text =
    "18: 3 2017/10/27 12:06:00 Type=2,CurveS=0,CurveC=0 [ 7]\n"
    "                (   0.000    0.0)[   0.500   10.0](   1.000   20.0)(   1.500   30.0)"
    "(   2.000   40.0)\n"
    "                (   2.500   50.0)(   3.000   60.0)\n";

#endif

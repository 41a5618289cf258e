// Encodes a measurement record file from named fields, at the offsets of the record layout.
// Bytes that no field covers hold noise, so a read from a wrong offset shows in the text.
#ifndef RECORD_BUILDER_H
#define RECORD_BUILDER_H

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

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

inline uint32_t mode_word(uint32_t type, uint32_t curve_s = 0, uint32_t curve_c = 0,
                          bool susc_cgs = false, bool cond_ohm_m = false) {
    return type | curve_s << 8 | curve_c << 16 | uint32_t(susc_cgs) << 26 |
           uint32_t(cond_ohm_m) << 27;
}

inline std::vector<uint8_t> encode_record(const RecordFields &f) {
    std::vector<uint8_t> r(4063, 0x5A);
    auto put = [&r](int offset, uint32_t value, int width) {
        for (int i = 0; i < width; ++i) r[offset + i] = uint8_t(value >> (8 * i));
    };
    put(4, uint32_t(f.lead_value), 4);
    put(8, uint32_t(f.extra_value), 4);
    put(12, f.year, 2);
    put(14, f.month, 1);
    put(15, f.day, 1);
    put(16, f.hour, 1);
    put(17, f.minute, 1);
    put(18, f.second, 1);
    put(19, f.mode, 4);
    put(23, f.pin, 1);
    put(24, f.error, 1);
    put(25, f.dia, 1);
    put(42, f.lead_byte, 1);
    put(43, std::bit_cast<uint32_t>(f.susc), 4);
    put(47, std::bit_cast<uint32_t>(f.cond), 4);
    put(87, uint32_t(f.bracket_value), 4);
    put(91, uint32_t(f.point_count), 4);
    for (int i = 0; i < 60; ++i) r[95 + i] = 0;
    for (int p : f.marked) r[95 + p / 8] |= uint8_t(1u << (p % 8));
    for (size_t i = 0; i < f.point_a.size(); ++i)
        put(155 + 4 * int(i), std::bit_cast<uint32_t>(f.point_a[i]), 4);
    for (size_t i = 0; i < f.point_b.size(); ++i)
        put(2075 + 4 * int(i), std::bit_cast<uint32_t>(f.point_b[i]), 4);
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

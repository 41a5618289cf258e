// SPDX-License-Identifier: MIT
// The measurement record file: 4063 packed little-endian bytes, several fields unaligned.
#ifndef VEXSIM_RECORD_LAYOUT_H
#define VEXSIM_RECORD_LAYOUT_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace vexsim {

namespace rec {
// More than the fields need: point_b ends at 2075 + 4 * 480 = 3995, which leaves 68 bytes that
// encode_record does not touch.
inline constexpr size_t size = 4063;
inline constexpr size_t lead_value = 4;
inline constexpr size_t extra_value = 8;
inline constexpr size_t year = 12;
inline constexpr size_t month = 14;
inline constexpr size_t day = 15;
inline constexpr size_t hour = 16;
inline constexpr size_t minute = 17;
inline constexpr size_t second = 18;
// Four bytes, 19 to 22, at an odd offset.
inline constexpr size_t mode = 19;
inline constexpr size_t pin = 23;
inline constexpr size_t error = 24;
inline constexpr size_t dia = 25;
inline constexpr size_t lead_byte = 42;
inline constexpr size_t susc = 43;
inline constexpr size_t cond = 47;
inline constexpr size_t bracket_value = 87;
inline constexpr size_t point_count = 91;
// 60 bytes up to point_a, which makes 480 bits, as many as max_points.
inline constexpr size_t point_mask = 95;
inline constexpr size_t point_a = 155;
inline constexpr size_t point_b = 2075;
// Tied to the offsets: 480 floats take 1920 bytes, the distance from point_a to point_b.
inline constexpr int max_points = 480;

// mode word
inline constexpr uint32_t susc_cgs = 1u << 26;
// Bits 26 and 27 lie above those that make_mode fills, so both flags can be ORed onto its result.
inline constexpr uint32_t cond_ohm_m = 1u << 27;
// Arguments are masked, not checked: type 5 becomes 1. make_mode(2, 5, 1) is 0x10502.
inline constexpr uint32_t make_mode(uint32_t type, uint32_t curve_s, uint32_t curve_c) {
    return (type & 3u) | (curve_s & 0xFFu) << 8 | (curve_c & 0xFFu) << 16;
}
} // namespace rec

// Its member order and padding need not match the file, because encode_record writes each field at
// its own offset.
struct record_fields {
    int32_t lead_value = 0;
    int32_t extra_value = 0;
    uint16_t year = 2017;
    uint8_t month = 1, day = 1, hour = 0, minute = 0, second = 0;
    uint32_t mode = 0;
    uint8_t pin = 0, error = 0, dia = 0;
    uint8_t lead_byte = 0;
    float susc = 0, cond = 0;
    int32_t bracket_value = 0;
    int32_t point_count = 0;
    std::array<uint8_t, 60> point_mask{};
    std::array<float, rec::max_points> point_a{};
    std::array<float, rec::max_points> point_b{};
};

// Writes every interpreted field into out (rec::size bytes); the gaps keep what out held.
void encode_record(const record_fields &f, uint8_t *out);

} // namespace vexsim

#endif

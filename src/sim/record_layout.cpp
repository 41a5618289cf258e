// SPDX-License-Identifier: MIT
#include "record_layout.h"

#include <cstring>

#include "mxx_frame.h"

namespace vexsim {

namespace {
// memcpy takes the float's bits without breaking the aliasing rules: 1.0f goes out as 0x3F800000.
void put_f32(uint8_t *p, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    mxx::put_u32(p, bits);
}
} // namespace

// Bytes 0 to 3 and 26 to 41 are among those not written, so the caller has to fill out beforehand
// if the whole record must be defined.
void encode_record(const record_fields &f, uint8_t *out) {
    mxx::put_u32(out + rec::lead_value, uint32_t(f.lead_value));
    mxx::put_u32(out + rec::extra_value, uint32_t(f.extra_value));
    mxx::put_u16(out + rec::year, f.year);
    out[rec::month] = f.month;
    out[rec::day] = f.day;
    out[rec::hour] = f.hour;
    out[rec::minute] = f.minute;
    out[rec::second] = f.second;
    mxx::put_u32(out + rec::mode, f.mode);
    out[rec::pin] = f.pin;
    out[rec::error] = f.error;
    out[rec::dia] = f.dia;
    out[rec::lead_byte] = f.lead_byte;
    put_f32(out + rec::susc, f.susc);
    put_f32(out + rec::cond, f.cond);
    mxx::put_u32(out + rec::bracket_value, uint32_t(f.bracket_value));
    mxx::put_u32(out + rec::point_count, uint32_t(f.point_count));
    std::memcpy(out + rec::point_mask, f.point_mask.data(), f.point_mask.size());
    // All 480 slots are written whatever point_count says, so no old point values remain in out.
    // The last point_a value starts at 155 + 4 * 479 = 2071 and ends just before point_b.
    for (int i = 0; i < rec::max_points; ++i) {
        put_f32(out + rec::point_a + 4 * size_t(i), f.point_a[size_t(i)]);
        put_f32(out + rec::point_b + 4 * size_t(i), f.point_b[size_t(i)]);
    }
}

} // namespace vexsim

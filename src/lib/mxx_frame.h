// SPDX-License-Identifier: MIT
// Pure frame helpers (no I/O), shared by the engine and the simulator.
#ifndef MXX_FRAME_H
#define MXX_FRAME_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mxx {

inline constexpr uint8_t marker[4] = {0x51, 0x41, 0x52, 0x56}; // "QARV"
inline constexpr int header_size = 12;
inline constexpr int frame_overhead = 13; // header + payload check byte

// The code of the instrument's answer to a command, formed in 32 bits.
constexpr uint32_t answer_code_of(uint16_t command_code) { return uint32_t(command_code) + 1000; }

inline uint8_t xor_bytes(const uint8_t *p, size_t n) {
    uint8_t x = 0;
    for (size_t i = 0; i < n; ++i)
        x ^= p[i];
    return x;
}

inline uint16_t get_u16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t get_u32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void put_u16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void put_u32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Writes size + 13 bytes to out and returns that count. out must hold them.
inline int build_frame(uint8_t *out, uint16_t code, const void *data, uint16_t size, uint16_t param,
                       uint8_t status) {
    std::memcpy(out, marker, 4);
    put_u16(out + 4, code);
    put_u16(out + 6, uint16_t(size + 1));
    put_u16(out + 8, param);
    out[10] = status;
    out[11] = xor_bytes(out, 11);
    if (size > 0)
        std::memcpy(out + header_size, data, size);
    out[header_size + size] = xor_bytes(out + header_size, size);
    return size + frame_overhead;
}

} // namespace mxx

#endif

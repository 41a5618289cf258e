// SPDX-License-Identifier: MIT
// Commands whose answer is a record of a known size: the answer is taken into a local buffer and
// reaches the caller only whole, so a short or overlong answer never passes for the record.
#ifndef MXX_RECORD_ANSWER_H
#define MXX_RECORD_ANSWER_H

#include <cstdint>
#include <cstring>

#include "vexmoint.h"

namespace mxx {

// Answer sizes a record may have: min to max bytes, in whole steps.
struct record_shape {
    int32_t min;
    int32_t max;
    int32_t step = 1;

    static constexpr record_shape exactly(int32_t n) { return {n, n, 1}; }
    bool fits(int32_t n) const { return n >= min && n <= max && n % step == 0; }
};

inline constexpr int32_t largest_record = M21_SCREEN_SIZE;

// Sends the command and copies its answer, when it has an allowed size, to out (may be null);
// writes the answer's size to got when given. MXX_ERR_ANSWER_SIZE for any other size.
inline int32_t send_for_record(int32_t handle, uint16_t code, const void *in, int32_t in_size,
                               void *out, record_shape shape, int32_t timeout_ms, int32_t wait,
                               int32_t *got = nullptr) {
    uint8_t answer[largest_record];
    if (shape.max > largest_record)
        return MXX_ERR_ARGUMENT;
    int32_t n = 0; // stays 0 for an empty answer
    const int32_t r = MXX_send_cmd(handle, code, in, in_size, answer, shape.max, &n, nullptr,
                                   nullptr, timeout_ms, wait);
    if (r == MXX_ERR_ANSWER_TOO_LONG)
        return MXX_ERR_ANSWER_SIZE;
    if (r != 0 || !wait)
        return r;
    if (!shape.fits(n))
        return MXX_ERR_ANSWER_SIZE;
    if (out && n > 0)
        std::memcpy(out, answer, size_t(n));
    if (got)
        *got = n;
    return 0;
}

} // namespace mxx

#endif

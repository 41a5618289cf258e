// SPDX-License-Identifier: MIT
#include "record_reader.h"

#include <algorithm>
#include <vector>

#include "vexmoint.h"

namespace vexmo {

namespace {
constexpr int32_t smallest_request = 64;
constexpr int32_t timed_out = 255;
// Time-outs in a row at the smallest request before the record is given up.
constexpr int max_timeouts_at_floor = 2;
} // namespace

record_reader::record_reader(int32_t first_request)
    : request_(std::clamp(first_request, smallest_request, int32_t{M21_READ_MAX})) {}

bool record_reader::read(const file_read_fn &read_fn, uint8_t *dest, int32_t size,
                         int32_t &offset, read_failure &failure) {
    std::vector<uint8_t> answer(M21_READ_MAX);
    int floor_timeouts = 0;
    while (offset < size) {
        int32_t length = std::min(request_, size - offset);
        int32_t count = 0;
        ++requests_;
        int32_t result = read_fn(offset, length, answer.data(), count);
        if (result == timed_out) {
            if (request_ == smallest_request && ++floor_timeouts > max_timeouts_at_floor) {
                failure = {result, "no answer at offset " + std::to_string(offset)};
                return false;
            }
            request_ = std::max(smallest_request, request_ / 2);
            continue;
        }
        if (result != 0) {
            failure = {result, "read at offset " + std::to_string(offset) + " failed"};
            return false;
        }
        if (count <= 0 || count > length) {
            failure = {0, "the instrument delivered " + std::to_string(count) + " bytes at offset " +
                              std::to_string(offset) + " for a request of " +
                              std::to_string(length)};
            return false;
        }
        std::copy_n(answer.data(), count, dest + offset);
        offset += count;
        floor_timeouts = 0;
        if (count < length)
            request_ = std::max(smallest_request, count);
    }
    return true;
}

} // namespace vexmo

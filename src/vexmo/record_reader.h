// SPDX-License-Identifier: MIT
// Reads one record file with as few requests as the link allows. The request size starts at
// what the link's speed lets arrive inside the read's time-out, and only ever shrinks: to what
// an instrument delivers when it delivers less, and by half after a read that timed out.
#ifndef VEXMO_RECORD_READER_H
#define VEXMO_RECORD_READER_H

#include <cstdint>
#include <functional>
#include <string>

namespace vexmo {

// One file read: up to length bytes at offset into dest (length bytes of room); the command
// result and the count the instrument reported.
using file_read_fn =
    std::function<int32_t(int32_t offset, int32_t length, uint8_t *dest, int32_t &count)>;

struct read_failure {
    int32_t result = 0; // the command's result; 0 when the answer itself was wrong
    std::string cause;
};

class record_reader {
public:
    explicit record_reader(int32_t first_request);

    // Fills dest[offset..size) and moves offset along, so that a read cut by a lost link can go
    // on from where it stopped. True when the record is whole; else failure says why.
    bool read(const file_read_fn &read_fn, uint8_t *dest, int32_t size, int32_t &offset,
              read_failure &failure);

    int32_t request_size() const { return request_; }
    int64_t requests() const { return requests_; }

private:
    int32_t request_;
    int64_t requests_ = 0;
};

} // namespace vexmo

#endif

// SPDX-License-Identifier: MIT
// SHA-256 of record files, as lower-case hex; the system's own crypto library does the work.
#ifndef VEXMO_SHA256_H
#define VEXMO_SHA256_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace vexmo {

// 64 lower-case hex digits.
std::string sha256_hex(const uint8_t *data, size_t size);

// The same over bytes given a piece at a time (a file too large to hold). Throws
// std::runtime_error when the library fails.
class sha256_stream {
public:
    sha256_stream();
    ~sha256_stream();
    sha256_stream(const sha256_stream &) = delete;
    sha256_stream &operator=(const sha256_stream &) = delete;
    void add(const void *data, size_t size);
    // 64 lower-case hex digits of everything added; nothing may be added after.
    std::string hex();

private:
    void *state_ = nullptr;
};

} // namespace vexmo

#endif

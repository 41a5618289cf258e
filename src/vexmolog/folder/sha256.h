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

} // namespace vexmo

#endif

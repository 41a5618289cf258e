// SPDX-License-Identifier: MIT
// The vexmo_* calls of the download program, answered from a fuzz input: each call takes its
// result and what it delivers from the script, and a used-up script answers with zeros.
#ifndef STUB_VEXMO_H
#define STUB_VEXMO_H

#include <cstddef>
#include <cstdint>

namespace stub_vexmo {

inline constexpr int32_t the_handle = 7;

void set_script(const uint8_t *data, size_t size);
// Records whose reads all succeeded, and reads made.
int records_read();
int reads();

} // namespace stub_vexmo

#endif

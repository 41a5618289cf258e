// SPDX-License-Identifier: MIT
// Record printing: print_meas_record over a 4063-byte record taken from the input (zero-padded
// or cut), output to /dev/null. Any field value must print without reading past the record.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "fuzz_check.h"
#include "tool_unit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static FILE *quiet = std::freopen("/dev/null", "w", stdout);
    FUZZ_CHECK(quiet != nullptr);
    // An exact-size heap copy, so that a read past the record is caught.
    std::unique_ptr<uint8_t[]> record(new uint8_t[tool_unit::record_size]());
    const size_t n = size < size_t(tool_unit::record_size) ? size : tool_unit::record_size;
    std::memcpy(record.get(), data, n);
    tool_unit::print_record(record.get());
    return 0;
}

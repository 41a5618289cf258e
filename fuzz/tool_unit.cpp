// SPDX-License-Identifier: MIT
// Builds the program's single source unit into the fuzz targets, its main renamed.
#define main vexmoint_test_main
#include "vexmoint-test.cpp"
#undef main

#include "tool_unit.h"

namespace tool_unit {

void print_record(const uint8_t *record) {
    print_meas_record(reinterpret_cast<const meas_record *>(record));
}

int download_all_meas(int32_t handle) { return ::download_all_meas(handle); }

} // namespace tool_unit

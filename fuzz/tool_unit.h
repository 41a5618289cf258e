// SPDX-License-Identifier: MIT
// The download program's record printing and log download, reachable from the fuzz targets.
#ifndef TOOL_UNIT_H
#define TOOL_UNIT_H

#include <cstdint>

namespace tool_unit {

inline constexpr int record_size = 4063;

void print_record(const uint8_t *record); // record_size bytes
int download_all_meas(int32_t handle);

} // namespace tool_unit

#endif

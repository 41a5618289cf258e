// SPDX-License-Identifier: MIT
// The download program's functions, reachable from the tests (the program keeps most private).
#ifndef TOOL_UNDER_TEST_H
#define TOOL_UNDER_TEST_H

#include <cstdint>

namespace tool {

int run_main();
int download_all_meas(int32_t handle);
int download_record(int32_t handle, int32_t index, uint8_t *record);
int disp_fw_version(int32_t handle);
int disp_serial_no(int32_t handle);
int disp_time(int32_t handle);

} // namespace tool

#endif

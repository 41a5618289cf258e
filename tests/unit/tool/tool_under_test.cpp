// SPDX-License-Identifier: MIT
// Builds the program's single source unit into the tests, its main renamed.
#define main vexmoint_test_main
#include "vexmoint-test.cpp"
#undef main

#include "tool_under_test.h"

namespace tool {

int run_main() { return vexmoint_test_main(); }
int download_all_meas(int32_t handle) { return ::download_all_meas(handle); }
int download_record(int32_t handle, int32_t index, uint8_t *record) {
    return ::download_record(handle, index, reinterpret_cast<meas_record *>(record));
}
int disp_fw_version(int32_t handle) { return ::disp_fw_version(handle); }
int disp_serial_no(int32_t handle) { return ::disp_serial_no(handle); }
int disp_time(int32_t handle) { return ::disp_time(handle); }

} // namespace tool

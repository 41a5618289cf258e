// SPDX-License-Identifier: MIT
// Log download: download_all_meas against scripted vexmo_* answers (entry count, entry table,
// record reads with short, empty, negative and over-long counts, failures anywhere). Output
// goes to /dev/null; the stub checks every request, and the result is 0 or -1.
#include <cstdint>
#include <cstdio>

#include "fuzz_check.h"
#include "stub_vexmo.h"
#include "tool_unit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static FILE *quiet = std::freopen("/dev/null", "w", stdout);
    FUZZ_CHECK(quiet != nullptr);
    stub_vexmo::set_script(data, size);
    const int result = tool_unit::download_all_meas(stub_vexmo::the_handle);
    FUZZ_CHECK(result == 0 || result == -1);
    return 0;
}

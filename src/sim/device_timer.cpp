// SPDX-License-Identifier: MIT
#include <algorithm>

#include "front_ends.h"

namespace vexsim {

int64_t run_readings(device &dev, int64_t now_us) {
    if (!dev.inst)
        return -1;
    dev.inst->advance(now_us / 1000);
    int64_t due_ms = dev.inst->next_reading_ms();
    // With due_ms 2000 and now_us 1999400 the wait is 600; an overdue reading gives 0, not -1.
    return due_ms < 0 ? -1 : std::max<int64_t>(0, due_ms * 1000 - now_us);
}

} // namespace vexsim

// SPDX-License-Identifier: MIT
// Ctrl-C, SIGTERM and SIGHUP during a download: finish the record in hand and leave the folder
// saying truly what it holds, instead of dying between two files.
#ifndef VEXMO_STOP_REQUEST_H
#define VEXMO_STOP_REQUEST_H

#include <cstdint>

namespace vexmo {

// While one lives, the first of those signals only sets a flag; the same signal again ends the
// program at once, for when the stop takes too long.
class stop_request {
public:
    stop_request();
    ~stop_request();
    stop_request(const stop_request &) = delete;
    stop_request &operator=(const stop_request &) = delete;

    bool requested() const;
    // The flag the first signal sets, for a download's cancel.
    const volatile int32_t *flag() const;
};

} // namespace vexmo

#endif

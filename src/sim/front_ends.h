// SPDX-License-Identifier: MIT
// The links over which the simulator serves its instruments. Each returns the exit code.
#ifndef VEXSIM_FRONT_ENDS_H
#define VEXSIM_FRONT_ENDS_H

#include <memory>
#include <vector>

#include "faults.h"
#include "instrument.h"
#include "options.h"

namespace vexsim {

struct device {
    std::unique_ptr<instrument> inst;
    std::unique_ptr<responder> resp; // null: attached but never answers
};

int serve_tcp(const options &opt, device &dev);
int serve_pty(const options &opt, device &dev);
int serve_usb(const options &opt, std::vector<device> &devs);
// Restarts the process with the umockdev preload library unless it already runs with it.
void prepare_usb(char **argv);

// Takes the device's timed readings that are due by now_us; microseconds until the next one
// (-1: none). The serving loop is the instrument's only thread, so readings never race commands.
int64_t run_readings(device &dev, int64_t now_us);
// The sooner of two waits in microseconds, -1 meaning none.
inline int64_t sooner(int64_t a, int64_t b) { return a < 0 ? b : b < 0 ? a : (a < b ? a : b); }

// Poll time-out in ms from a session's wish (-1: none) and the lifetime deadline (0: none).
int poll_timeout_ms(int64_t wish_us, int64_t now_us, int64_t deadline_us, int cap_ms);

} // namespace vexsim

#endif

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

// Poll time-out in ms from a session's wish (-1: none) and the lifetime deadline (0: none).
int poll_timeout_ms(int64_t wish_us, int64_t now_us, int64_t deadline_us, int cap_ms);

} // namespace vexsim

#endif

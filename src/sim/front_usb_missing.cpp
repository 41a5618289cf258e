// SPDX-License-Identifier: MIT
// Built without libumockdev: the USB front end is not available.
#include <cstdio>

#include "front_ends.h"

namespace vexsim {

int serve_usb(const options &, std::vector<device> &) {
    std::fprintf(stderr, "vexmo-sim: built without umockdev; --usb is not available\n");
    return 1;
}

void prepare_usb(char **) {}

} // namespace vexsim

// SPDX-License-Identifier: MIT
// The Windows build reads no receiver yet: vexmo live runs there without positions and says
// so, rather than pretending to follow one.
#include "line_link.h"

namespace vexmo {

namespace {
const char *not_built = "position sources (gpsd, NMEA) are not available in the Windows build "
                        "of vexmo live yet";
}

std::unique_ptr<line_link> open_tcp_lines(const std::string &, const std::string &,
                                          std::string &problem) {
    problem = not_built;
    return nullptr;
}

std::unique_ptr<line_link> open_serial_lines(const std::string &, int, std::string &problem) {
    problem = not_built;
    return nullptr;
}

std::unique_ptr<line_link> open_file_lines(const std::string &, std::string &problem) {
    problem = not_built;
    return nullptr;
}

} // namespace vexmo

// SPDX-License-Identifier: MIT
// The Windows build has no line output yet: vexmo live saves the readings there, and says
// plainly that --tcp and --udp are not available rather than pretending to serve.
#include "line_server.h"

namespace vexmo {

std::unique_ptr<line_server> line_server::start(const line_server_config &, std::string &problem) {
    problem = "--tcp and --udp are not available in the Windows build of vexmo live yet";
    return nullptr;
}

} // namespace vexmo

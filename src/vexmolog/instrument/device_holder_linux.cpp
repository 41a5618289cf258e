// SPDX-License-Identifier: MIT
// Which process has the instrument's tty open, for the "busy" message: /proc's descriptors.
#include <filesystem>
#include <fstream>
#include <system_error>

#include "session.h"

namespace fs = std::filesystem;

namespace vexmo {

// Resolves the device path, then walks the numeric directories of /proc and compares their
// descriptor links with it; the first match gives text such as "pid 812 (cat)", and no match gives
// an empty string.
std::string device_holder(const std::string &device) {
    std::error_code ec;
    if (device.empty())
        return {};
    fs::path target = fs::canonical(device, ec);
    if (ec)
        return {};
    for (auto &proc : fs::directory_iterator("/proc", ec)) {
        std::string pid = proc.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code fd_ec;
        // Where a process's fd directory refuses to open, fd_ec leaves this loop empty and the
        // search goes on.
        for (auto &fd : fs::directory_iterator(proc.path() / "fd", fd_ec)) {
            std::error_code link_ec;
            if (fs::read_symlink(fd.path(), link_ec) == target) {
                std::string name;
                std::getline(std::ifstream(proc.path() / "comm"), name);
                return "pid " + pid + " (" + name + ")";
            }
        }
    }
    return {};
}

} // namespace vexmo

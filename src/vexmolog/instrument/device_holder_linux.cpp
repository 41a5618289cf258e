// SPDX-License-Identifier: MIT
// Which process has the instrument's tty open, for the "busy" message: /proc's descriptors.
#include <filesystem>
#include <fstream>
#include <system_error>

#include "conn_target.h"
#include "session.h"

namespace fs = std::filesystem;

namespace vexmo {

namespace {

// /dev/<tty> of the USB device at port (sysfs name such as 1-1.4).
std::string usb_tty_node(const std::string &port) {
    std::error_code ec;
    fs::path dev = fs::path("/sys/bus/usb/devices") / port;
    for (auto &iface : fs::directory_iterator(dev, ec)) {
        if (iface.path().filename().string().rfind(port + ":", 0) != 0)
            continue;
        for (auto &child : fs::recursive_directory_iterator(iface.path(), ec)) {
            std::string name = child.path().filename().string();
            if (name.rfind("tty", 0) == 0 && name != "tty" &&
                child.path().parent_path().filename() == "tty")
                return "/dev/" + name;
            if (name.rfind("ttyUSB", 0) == 0)
                return "/dev/" + name;
        }
    }
    return {};
}

std::string device_node(const std::string &conn) {
    if (conn.rfind("TTY:", 0) == 0)
        return conn.substr(4, conn.rfind(':') - 4);
    if (is_usb_conn(conn)) {
        std::string rest = conn.substr(5);
        return usb_tty_node(rest.substr(0, rest.rfind('/')));
    }
    return {};
}

} // namespace

std::string device_holder(const std::string &conn) {
    std::string node = device_node(conn);
    std::error_code ec;
    if (node.empty())
        return {};
    fs::path target = fs::canonical(node, ec);
    if (ec)
        return {};
    for (auto &proc : fs::directory_iterator("/proc", ec)) {
        std::string pid = proc.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code fd_ec;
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

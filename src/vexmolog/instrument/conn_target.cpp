// SPDX-License-Identifier: MIT
#include "conn_target.h"

#include <cctype>

#include "decimal.h"
#include "vexmoint.h"

namespace vexmo {

namespace {

// Turns typed text into a connection string by trying its possible forms in a fixed order, and
// works out how large a file read a link's speed allows. The forms overlap, so the order of the
// tests decides what an ambiguous text means.
bool parse_u32(const std::string &s, uint32_t max, uint32_t &out) {
    return vexmo_common::parse_decimal(s, max, out, 10);
}

bool is_bt_address(const std::string &s) {
    // Six pairs of hex digits and five colons make 17 characters, with the colons at 2, 5, 8, 11
    // and 14.
    if (s.size() != 17)
        return false;
    for (size_t i = 0; i < s.size(); ++i) {
        bool colon_place = i % 3 == 2;
        if (colon_place ? s[i] != ':' : !std::isxdigit(static_cast<unsigned char>(s[i])))
            return false;
    }
    return true;
}

bool starts_with(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }

} // namespace

bool is_usb_conn(const std::string &conn) {
    // One character must stand between "USB" and the colon, and at least one must follow it.
    return conn.size() > 5 && starts_with(conn, "USB") && conn[4] == ':';
}

bool resolve_conn(const std::string &typed, std::string &conn, std::string &error) {
    char out[MXX_CONN_STRING_SIZE] = {};
    // Stays negative when no form fits, so "COM0" or a host with port 0 ends in the error below.
    int32_t r = -1;
    std::string com_number = starts_with(typed, "COM") ? typed.substr(3) : typed;
    uint32_t port = 0;
    if (is_usb_conn(typed) || starts_with(typed, "TTY:") || starts_with(typed, "TCP:") ||
        starts_with(typed, "BT:") ||
        (starts_with(typed, "COM") && typed.find(':') != std::string::npos)) {
        // Checked by the library when it connects; its message is the clearer one.
        conn = typed;
        return true;
    } else if (!typed.empty() && (typed[0] == '/' || starts_with(typed, "./"))) {
        r = MXX_make_serial_path_conn_string(out, typed.c_str());
    } else if (parse_u32(com_number, 65535, port) && port > 0) {
        // This must be tested before host:port: 00:11:22:33:44:55 would otherwise read as host
        // 00:11:22:33:44 with port 55.
        r = MXX_make_serial_conn_string(out, static_cast<uint16_t>(port));
    } else if (is_bt_address(typed)) {
        r = MXX_make_bt_conn_string(out, typed.c_str(), 1);
    } else if (size_t colon = typed.rfind(':'); colon != std::string::npos && colon > 0) {
        // Splitting at the last colon leaves an IPv6 host whole: [::1]:8080 gives ::1, its
        // brackets removed, and port 8080.
        std::string host = typed.substr(0, colon);
        if (host.size() > 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
        if (parse_u32(typed.substr(colon + 1), 65535, port) && port > 0)
            r = MXX_make_net_conn_string(out, host.c_str(), static_cast<uint16_t>(port));
    }
    if (r != 0) {
        error = "cannot make a connection from \"" + typed +
                "\": give a serial device path (/dev/ttyUSB0), a port number (COM3), "
                "host:port, a Bluetooth address or a full connection string";
        return false;
    }
    conn = out;
    return true;
}

int32_t largest_read_for(int32_t baud) {
    if (baud <= 0)
        return M21_READ_MAX;
    // A character is ten bits on the line.
    return largest_read_at(double(baud / 10));
}

int32_t largest_read_at(double bytes_per_second) {
    // The answer must come in 600 of the read's 800 ms, frame and count included, leaving room
    // for the instrument's own work.
    double fits = bytes_per_second * 600 / 1000 - read_answer_overhead;
    // At 9600 baud, 960 bytes a second give 576 in 600 ms, less 17 leaves 559, if that is below
    // M21_READ_MAX. At 1200 baud only 55 would fit, so the floor of 64 applies. The negated test
    // also sends NaN to the maximum, before the cast to an integer.
    return !(fits < M21_READ_MAX) ? M21_READ_MAX : std::max(64, int32_t(fits));
}

} // namespace vexmo

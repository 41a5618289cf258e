// SPDX-License-Identifier: MIT
// Connection-string builders: each validates its arguments and writes at most
// COMM_CONN_STRING_MAX bytes, or an empty string on failure.
#include <cstring>
#include <string>

#include "api_guard.h"
#include "bluetooth.h"
#include "conn_string.h"
#include "tarvel.h"
#include "usb.h"

using namespace tarvel;

namespace {

// Builds with make() and stores the result; out is left empty on any failure.
template <class F> int32_t build(char *out, F &&make) {
    if (!out)
        return COMM_ERR_CONN_STR;
    // Written before make() runs, so out is already an empty string when make() returns an error.
    out[0] = '\0';
    return guarded([&]() -> int32_t {
        std::string text;
        int32_t rc = make(text);
        return rc != COMM_OK ? rc : store_conn_string(out, text);
    });
}

bool serial_args(int32_t baud, int32_t data_bits, int32_t stop_bits, int32_t parity, int32_t flow,
                 serial_settings &s) {
    s = serial_settings{baud, data_bits, stop_bits, parity, flow};
    return valid_serial_settings(s);
}

} // namespace

extern "C" {

// text is a four-character prefix, optionally followed by ':' and a port. A named port is used as
// given; otherwise one is looked up from vid, pid and index. vid and index have no effect when a
// port is named.
TARVEL_API int32_t comm_make_conn_string_usb(char *out, const char *text, int32_t index,
                                             uint16_t vid, uint16_t pid) {
    return build(out, [&](std::string &result) -> int32_t {
        // strnlen confirms four characters before the view reads them, so text + 4 is at worst the
        // terminator.
        if (!text || strnlen(text, 4) < 4 || !valid_usb_prefix(std::string_view(text, 4)))
            return COMM_ERR_CONN_STR;
        const std::string prefix(text, 4);
        std::string_view rest(text + 4);
        if (!rest.empty() && rest.front() != ':')
            return COMM_ERR_CONN_STR;
        if (!rest.empty())
            rest.remove_prefix(1);
        // Cuts at the first '/': "3/x" gives "3". Without one, find returns npos and the whole
        // rest is taken.
        std::string port(rest.substr(0, rest.find('/')));
        if (port.empty()) {
            if (index < 0)
                return COMM_ERR_CONN_STR;
            int32_t rc = usb_find_port(vid, pid, index, port);
            if (rc != COMM_OK)
                return rc;
        }
        // Applies to a port from the lookup as well as to one from text.
        if (!valid_usb_port(port))
            return COMM_ERR_CONN_STR;
        result = format_usb(prefix, port, pid);
        return COMM_OK;
    });
}

TARVEL_API int32_t comm_make_conn_string_serial(char *out, uint32_t port, int32_t baud,
                                                int32_t data_bits, int32_t stop_bits,
                                                int32_t parity, int32_t flow) {
    return build(out, [&](std::string &result) -> int32_t {
        serial_settings s;
        if (port == 0 || !serial_args(baud, data_bits, stop_bits, parity, flow, s))
            return COMM_ERR_CONN_STR;
        // Port 3 starts the string with "COM3:".
        result = "COM" + std::to_string(port) + ":" + format_serial_settings(s);
        return COMM_OK;
    });
}

TARVEL_API int32_t comm_make_conn_string_serial_path(char *out, const char *path, int32_t baud,
                                                     int32_t data_bits, int32_t stop_bits,
                                                     int32_t parity, int32_t flow) {
    return build(out, [&](std::string &result) -> int32_t {
        serial_settings s;
        if (!path || !serial_args(baud, data_bits, stop_bits, parity, flow, s))
            return COMM_ERR_CONN_STR;
        const size_t len = strnlen(path, COMM_CONN_STRING_MAX);
        // The scan is bounded, and reaching the bound means no terminator was found, so the path
        // cannot fit.
        if (len == COMM_CONN_STRING_MAX)
            return COMM_ERR_TOO_LONG;
        if (!valid_serial_path(std::string_view(path, len)))
            return COMM_ERR_CONN_STR;
        result = "TTY:" + std::string(path, len) + ":" + format_serial_settings(s);
        return COMM_OK;
    });
}

TARVEL_API int32_t comm_make_conn_string_bt(char *out, const char *address, int32_t channel,
                                            uint32_t device_class, int32_t auth, const char *pin,
                                            int32_t pairing_timeout_ms) {
    return build(out, [&](std::string &result) -> int32_t {
        if (!address || strnlen(address, 18) != 17 || !valid_bt_address(address) || channel < 0 ||
            channel > 30 || device_class > 0xFFFFFF || (auth != 0 && auth != 1) ||
            pairing_timeout_ms <= 0)
            return COMM_ERR_CONN_STR;
        const bool has_pin = pin && *pin;
        if ((auth == 1 || has_pin) && !valid_bt_pin(pin))
            return COMM_ERR_CONN_STR;
        result = format_bt(address, channel, device_class, auth, pairing_timeout_ms);
        if (has_pin)
            bt_remember_pin(address, pin);
        return COMM_OK;
    });
}

TARVEL_API int32_t comm_make_conn_string_net(char *out, const char *host, uint32_t port,
                                             int32_t connect_timeout_ms) {
    return build(out, [&](std::string &result) -> int32_t {
        if (!host || port == 0 || port > 65535 || connect_timeout_ms <= 0)
            return COMM_ERR_CONN_STR;
        const size_t len = strnlen(host, COMM_CONN_STRING_MAX);
        if (len == COMM_CONN_STRING_MAX)
            return COMM_ERR_TOO_LONG;
        std::string_view h(host, len);
        // Strips the brackets of an IPv6 literal: "[::1]" becomes "::1". A bare "[]" is too short
        // and goes to valid_host unchanged.
        if (h.size() > 2 && h.front() == '[' && h.back() == ']')
            h = h.substr(1, h.size() - 2);
        if (!valid_host(h))
            return COMM_ERR_CONN_STR;
        result = format_tcp(h, port, connect_timeout_ms);
        return COMM_OK;
    });
}

} // extern "C"

// SPDX-License-Identifier: MIT
// Connection strings: parsing and formatting. Pure text work, no I/O.
#ifndef TARVEL_CONN_STRING_H
#define TARVEL_CONN_STRING_H

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvel {

enum class link_kind { usb, serial, tcp, bluetooth };

struct serial_settings {
    int32_t baud = 115200;
    int32_t data_bits = 8;
    int32_t stop_bits = 1;
    int32_t parity = 0; // 0 none, 1 odd, 2 even
    int32_t flow = 0;   // 0 none, 1 RTS/CTS
};

struct conn_params {
    link_kind kind = link_kind::serial;
    std::string usb_prefix; // USBF, USBS or USBU
    std::string usb_port;   // sysfs name of the USB device, e.g. 1-1.4
    uint16_t usb_pid = 0;
    uint32_t com_port = 0; // COM<n>; 0 when the serial device is given by path
    std::string path;
    serial_settings serial;
    std::string host; // without the brackets of an IPv6 literal
    uint16_t tcp_port = 0;
    int32_t timeout_ms = 0; // TCP connect or Bluetooth pairing time-out
    std::string bt_address;
    int32_t bt_channel = 0; // 0 means 1
    uint32_t bt_class = 0;
    int32_t bt_auth = 0;
};

// COMM_OK, or COMM_ERR_CONN_STR for anything not exactly in the documented syntax.
int32_t parse_conn_string(const char *text, conn_params &out);

bool valid_serial_settings(const serial_settings &s);
bool valid_usb_prefix(std::string_view prefix);
bool valid_usb_port(std::string_view port);
bool valid_serial_path(std::string_view path);
bool valid_host(std::string_view host); // name, IPv4 or bare IPv6 literal
bool valid_bt_address(std::string_view address);
bool valid_bt_pin(const char *pin);

std::string format_usb(std::string_view prefix, std::string_view port, uint16_t pid);
std::string format_serial_settings(const serial_settings &s);
std::string format_tcp(std::string_view host, uint32_t port, int32_t timeout_ms);
std::string format_bt(std::string_view address, int32_t channel, uint32_t device_class,
                      int32_t auth, int32_t timeout_ms);

// Copies text with its terminator into a COMM_CONN_STRING_MAX buffer: COMM_OK, or
// COMM_ERR_TOO_LONG with out left empty.
int32_t store_conn_string(char *out, const std::string &text);

} // namespace tarvel

#endif

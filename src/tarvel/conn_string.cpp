// SPDX-License-Identifier: MIT
#include "conn_string.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "decimal.h"
#include "tarvel.h"

namespace tarvel {
namespace {

// One less than the buffer size, leaving room for the terminator. Parsing and storing share this
// limit, so a stored string is never too long to be parsed again.
constexpr size_t max_text = COMM_CONN_STRING_MAX - 1;

constexpr int32_t standard_bauds[] = {
    50,     75,     110,     134,     150,     200,     300,     600,     1200,    1800,
    2400,   4800,   9600,    19200,   38400,   57600,   115200,  230400,  460800,  500000,
    576000, 921600, 1000000, 1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Decimal digits only: no sign, no blanks, nothing after the number.
bool parse_dec(std::string_view s, uint64_t max, uint64_t &out) {
    return vexmo_common::parse_decimal(s, max, out, 10);
}

// Up to 8 digits fit the 32-bit result; the callers pass 4 and 6. No "0x" prefix is accepted,
// since x is not a hex digit.
bool parse_hex(std::string_view s, size_t max_digits, uint32_t &out) {
    if (s.empty() || s.size() > max_digits)
        return false;
    uint32_t v = 0;
    for (char c : s) {
        if (!is_hex(c))
            return false;
        // Setting bit 0x20 turns an upper-case letter into lower case, so one subtraction serves
        // both: 'B' becomes 'b', 1 + 10 = 11.
        v = v * 16 + static_cast<uint32_t>(is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    out = v;
    return true;
}

// The upper bound of INT32_MAX makes the final cast lossless. The lower bound is inclusive, so
// callers pass 1 to refuse zero and 0 to allow it.
bool parse_i32(std::string_view s, int32_t min, int32_t &out) {
    uint64_t v = 0;
    if (!parse_dec(s, INT32_MAX, v) || static_cast<int64_t>(v) < min)
        return false;
    out = static_cast<int32_t>(v);
    return true;
}

// Splits s at every sep into exactly n fields.
template <size_t n> bool split(std::string_view s, char sep, std::string_view (&fields)[n]) {
    for (size_t i = 0; i < n; ++i) {
        size_t at = s.find(sep);
        // The last field takes the remainder, which must hold no further separator: "a,b,c" split
        // in two fails on "b,c". Empty fields pass here and are refused by the number and address
        // checks of the callers.
        if (i + 1 == n) {
            if (at != std::string_view::npos)
                return false;
            fields[i] = s;
        } else {
            if (at == std::string_view::npos)
                return false;
            fields[i] = s.substr(0, at);
            s.remove_prefix(at + 1);
        }
    }
    return true;
}

// Fields come in the order baud, data bits, stop bits, parity, flow, as in "9600,8,1,0,0". They
// are gathered in a local, so out is unchanged on failure.
bool parse_serial_settings(std::string_view s, serial_settings &out) {
    std::string_view f[5];
    serial_settings v;
    if (!split(s, ',', f) || !parse_i32(f[0], 1, v.baud) || !parse_i32(f[1], 0, v.data_bits) ||
        !parse_i32(f[2], 0, v.stop_bits) || !parse_i32(f[3], 0, v.parity) ||
        !parse_i32(f[4], 0, v.flow) || !valid_serial_settings(v))
        return false;
    out = v;
    return true;
}

// For "USBF:1-1.4/0a2b" the rest is "1-1.4/0a2b": the slash at 5 gives port "1-1.4" and product id
// 0x0a2b.
bool parse_usb(std::string_view prefix, std::string_view rest, conn_params &out) {
    size_t slash = rest.find('/');
    uint32_t pid = 0;
    // The missing-slash test must precede the substr calls: npos + 1 wraps to 0, and the whole
    // text would be read as the id.
    if (!valid_usb_prefix(prefix) || slash == std::string_view::npos ||
        !valid_usb_port(rest.substr(0, slash)) || !parse_hex(rest.substr(slash + 1), 4, pid))
        return false;
    out.kind = link_kind::usb;
    out.usb_prefix = prefix;
    out.usb_port = rest.substr(0, slash);
    out.usb_pid = static_cast<uint16_t>(pid);
    return true;
}

bool parse_com(std::string_view rest, conn_params &out) {
    size_t colon = rest.find(':');
    uint64_t n = 0;
    // Number 0 is refused because com_port 0 marks a serial device given by path.
    if (colon == std::string_view::npos || !parse_dec(rest.substr(0, colon), UINT32_MAX, n) ||
        n == 0 || !parse_serial_settings(rest.substr(colon + 1), out.serial))
        return false;
    out.kind = link_kind::serial;
    out.com_port = static_cast<uint32_t>(n);
    return true;
}

bool parse_tty(std::string_view rest, conn_params &out) {
    // Searching from the end lets the path itself contain colons; the settings never do, so the
    // last colon is the divider.
    size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos || !valid_serial_path(rest.substr(0, colon)) ||
        !parse_serial_settings(rest.substr(colon + 1), out.serial))
        return false;
    out.kind = link_kind::serial;
    out.path = rest.substr(0, colon);
    return true;
}

bool parse_tcp(std::string_view rest, conn_params &out) {
    std::string_view host;
    if (!rest.empty() && rest.front() == '[') {
        // In "[a:b]:80,500" the bracket closes at 4, the host is "a:b", and dropping 6 characters
        // leaves "80,500". The size test guards the look at the character after the bracket.
        size_t close = rest.find(']');
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
            return false;
        host = rest.substr(1, close - 1);
        if (host.find(':') == std::string_view::npos)
            return false; // brackets are for IPv6 literals only
        rest.remove_prefix(close + 2);
    } else {
        // The first colon ends the host, so an IPv6 literal without brackets fails: what follows
        // that colon is not a plain port number.
        size_t colon = rest.find(':');
        if (colon == std::string_view::npos)
            return false;
        host = rest.substr(0, colon);
        if (host.find(':') != std::string_view::npos)
            return false;
        rest.remove_prefix(colon + 1);
    }
    std::string_view f[2];
    uint64_t port = 0;
    if (!valid_host(host) || !split(rest, ',', f) || !parse_dec(f[0], 65535, port) || port == 0 ||
        !parse_i32(f[1], 1, out.timeout_ms))
        return false;
    out.kind = link_kind::tcp;
    out.host = host;
    out.tcp_port = static_cast<uint16_t>(port);
    return true;
}

bool parse_bt(std::string_view rest, conn_params &out) {
    std::string_view f[5];
    uint32_t cls = 0;
    // Splitting at commas leaves the colons of the address alone. Some fields are written to out
    // before later ones are checked, which is harmless because parse_conn_string passes a scratch
    // object.
    if (!split(rest, ',', f) || !valid_bt_address(f[0]) || !parse_i32(f[1], 0, out.bt_channel) ||
        out.bt_channel > 30 || !parse_hex(f[2], 6, cls) || !parse_i32(f[3], 0, out.bt_auth) ||
        out.bt_auth > 1 || !parse_i32(f[4], 1, out.timeout_ms))
        return false;
    out.kind = link_kind::bluetooth;
    out.bt_address = f[0];
    out.bt_class = cls;
    return true;
}

// substr clips to the length of s, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

} // namespace

int32_t parse_conn_string(const char *text, conn_params &out) {
    if (!text)
        return COMM_ERR_CONN_STR;
    // Looks at one character more than allowed, enough to tell a text that is too long without
    // scanning on for its terminator.
    size_t len = strnlen(text, max_text + 1);
    if (len > max_text)
        return COMM_ERR_CONN_STR;
    std::string_view s(text, len);
    // Parsed into a local and moved out only on success, so a caller's out keeps its old contents
    // after an error.
    conn_params p;
    bool ok = false;
    // The kind letter after "USB" belongs to the prefix, so four characters are passed on and
    // parse_usb judges them. The size test makes index 4 valid and requires text after the colon.
    // Prefixes are case-sensitive.
    if (s.size() > 5 && starts_with(s, "USB") && s[4] == ':')
        ok = parse_usb(s.substr(0, 4), s.substr(5), p);
    else if (starts_with(s, "COM"))
        ok = parse_com(s.substr(3), p);
    else if (starts_with(s, "TTY:"))
        ok = parse_tty(s.substr(4), p);
    else if (starts_with(s, "TCP:"))
        ok = parse_tcp(s.substr(4), p);
    else if (starts_with(s, "BT:"))
        ok = parse_bt(s.substr(3), p);
    if (!ok)
        return COMM_ERR_CONN_STR;
    out = std::move(p);
    return COMM_OK;
}

bool valid_serial_settings(const serial_settings &s) {
    return std::find(std::begin(standard_bauds), std::end(standard_bauds), s.baud) !=
               std::end(standard_bauds) &&
           s.data_bits >= 5 && s.data_bits <= 8 && (s.stop_bits == 1 || s.stop_bits == 2) &&
           s.parity >= 0 && s.parity <= 2 && (s.flow == 0 || s.flow == 1);
}

bool valid_usb_prefix(std::string_view prefix) {
    return prefix == "USBF" || prefix == "USBS" || prefix == "USBU";
}

// <bus>-<port>[.<port>...], all decimal.
bool valid_usb_port(std::string_view port) {
    // A dash at 0 means the bus number is missing.
    size_t dash = port.find('-');
    if (dash == 0 || dash == std::string_view::npos)
        return false;
    for (size_t i = 0; i < dash; ++i)
        if (!is_digit(port[i]))
            return false;
    // True while a number has yet to begin: after the dash and after each dot. Still true at the
    // end means a trailing dot or no port, so "1-", "1-1." and "1-1..4" fail while "1-1.4" passes.
    bool need_digit = true;
    for (size_t i = dash + 1; i < port.size(); ++i) {
        if (port[i] == '.' && !need_digit)
            need_digit = true;
        else if (is_digit(port[i]))
            need_digit = false;
        else
            return false;
    }
    return !need_digit;
}

bool valid_serial_path(std::string_view path) {
    // Refuses control characters. The cast keeps bytes of 0x80 and above, as in UTF-8 names, from
    // counting as negative where char is signed.
    return !path.empty() && std::all_of(path.begin(), path.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f;
    });
}

bool valid_host(std::string_view host) {
    if (host.empty())
        return false;
    // A colon marks the text as an IPv6 literal, optionally followed by % and a scope. Only the
    // character set is checked here, not whether the address is well formed.
    if (host.find(':') != std::string_view::npos) {
        size_t zone = host.find('%');
        // Without a % the position is npos, and substr then takes the whole host.
        std::string_view addr = host.substr(0, zone);
        std::string_view scope = zone == std::string_view::npos ? "" : host.substr(zone + 1);
        if (zone != std::string_view::npos && scope.empty())
            return false;
        return std::all_of(addr.begin(), addr.end(),
                           [](char c) { return is_hex(c) || c == ':' || c == '.'; }) &&
               std::all_of(scope.begin(), scope.end(),
                           [](char c) { return is_alnum(c) || c == '_' || c == '-' || c == '.'; });
    }
    return std::all_of(host.begin(), host.end(),
                       [](char c) { return is_alnum(c) || c == '-' || c == '.' || c == '_'; });
}

bool valid_bt_address(std::string_view a) {
    if (a.size() != 17)
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (i % 3 == 2 ? a[i] != ':' : !is_hex(a[i]))
            return false;
    return true;
}

bool valid_bt_pin(const char *pin) {
    // Reading at most 5 characters separates exactly four from longer, and ensures that the four
    // digits tested next all lie before the terminator.
    return pin && strnlen(pin, 5) == 4 && std::all_of(pin, pin + 4, is_digit);
}

// The id is padded to four digits, so 0x1f gives "001f"; parse_usb reads it back with or without
// the zeros. The prefix and port are not checked here.
std::string format_usb(std::string_view prefix, std::string_view port, uint16_t pid) {
    char hex[8];
    snprintf(hex, sizeof hex, "%04x", pid);
    return std::string(prefix) + ":" + std::string(port) + "/" + hex;
}

// The field order must stay the one parse_serial_settings expects.
std::string format_serial_settings(const serial_settings &s) {
    return std::to_string(s.baud) + "," + std::to_string(s.data_bits) + "," +
           std::to_string(s.stop_bits) + "," + std::to_string(s.parity) + "," +
           std::to_string(s.flow);
}

std::string format_tcp(std::string_view host, uint32_t port, int32_t timeout_ms) {
    std::string h(host);
    // A colon in the host would be taken for the port divider, so such a host gets the brackets
    // parse_tcp looks for.
    if (h.find(':') != std::string::npos)
        h = "[" + h + "]";
    return "TCP:" + h + ":" + std::to_string(port) + "," + std::to_string(timeout_ms);
}

std::string format_bt(std::string_view address, int32_t channel, uint32_t device_class,
                      int32_t auth, int32_t timeout_ms) {
    char cls[16];
    // Written in hex without padding, matching the base parse_bt reads; at most 8 digits and the
    // terminator fit the buffer.
    snprintf(cls, sizeof cls, "%x", device_class);
    return "BT:" + std::string(address) + "," + std::to_string(channel) + "," + cls + "," +
           std::to_string(auth) + "," + std::to_string(timeout_ms);
}

int32_t store_conn_string(char *out, const std::string &text) {
    if (text.size() > max_text) {
        out[0] = '\0';
        return COMM_ERR_TOO_LONG;
    }
    // The extra byte is the terminator. The size test above has already ensured that both fit the
    // caller's buffer.
    memcpy(out, text.c_str(), text.size() + 1);
    return COMM_OK;
}

} // namespace tarvel

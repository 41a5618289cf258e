// SPDX-License-Identifier: MIT
#include "usb_ids_win32.h"

#include <algorithm>
#include <tuple>

#include "decimal.h"

namespace tarvel::win {
namespace {

constexpr size_t max_ports = 7; // USB allows at most five hubs between the root and a device
constexpr uint32_t max_hub_port = 255;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Maps ASCII letters only and ignores the locale, so keys and comparisons come out the same on
// every machine.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_text(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return upper(x) == upper(y); });
}

// Consumes prefix (letter case ignored) from the front of s.
bool take(std::string_view &s, std::string_view prefix) {
    // substr clamps to the length of s, so a text shorter than the prefix simply compares unequal.
    // On a mismatch s is left as it was, which lets callers try another prefix.
    if (!same_text(s.substr(0, prefix.size()), prefix))
        return false;
    s.remove_prefix(prefix.size());
    return true;
}

bool hex_value(char c, uint32_t &d) {
    if (is_digit(c))
        d = static_cast<uint32_t>(c - '0');
    else if (upper(c) >= 'A' && upper(c) <= 'F')
        d = static_cast<uint32_t>(upper(c) - 'A' + 10);
    else
        return false;
    return true;
}

// Exactly n hexadecimal digits.
bool parse_hex(std::string_view s, size_t n, uint32_t &out) {
    // The exact length also bounds the value: the callers ask for 2 or 4 digits, so v cannot
    // overflow.
    if (s.size() != n)
        return false;
    uint32_t v = 0;
    for (char c : s) {
        uint32_t d = 0;
        if (!hex_value(c, d))
            return false;
        v = v * 16 + d;
    }
    out = v;
    return true;
}

// Decimal digits, at most max_digits of them, value at most max.
bool parse_dec(std::string_view s, size_t max_digits, uint32_t max, uint32_t &out) {
    return vexmo_common::parse_decimal(s, max, out, max_digits);
}

bool printable(char c) { return c > 0x20 && c < 0x7f; }

// The instance-specific part of an id: at least one printable character, no backslash.
bool valid_instance_part(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return printable(c) && c != '\\'; });
}

// NAME(value) with a decimal value; false when the element is not this name.
bool element_value(std::string_view element, std::string_view name, uint32_t max, uint32_t &out) {
    // element is a by-value view, so consuming it here leaves the caller's copy intact for a
    // second try under another name. The bracket must follow the name at once: "USB(4)" matches
    // USB and gives 4, while "USBMI(0)" does not match USB.
    if (!take(element, name) || !take(element, "(") || element.empty() || element.back() != ')')
        return false;
    element.remove_suffix(1);
    return parse_dec(element, 10, max, out);
}

} // namespace

// Splits an id such as USB\VID_1234&PID_ABCD&MI_02\5&1 into vendor 0x1234, product 0xABCD and
// function 2. out is written only on success, so a caller's earlier value survives a refused id.
bool parse_usb_instance_id(std::string_view id, usb_node_id &out) {
    if (!take(id, "USB\\"))
        return false;
    const size_t slash = id.find('\\');
    if (slash == std::string_view::npos || !valid_instance_part(id.substr(slash + 1)))
        return false;
    std::string_view hw = id.substr(0, slash);
    usb_node_id n;
    if (take(hw, "ROOT_HUB")) {
        // Digits may follow the name, as in ROOT_HUB30; an empty rest passes too, since all_of
        // holds for an empty range.
        if (!std::all_of(hw.begin(), hw.end(), is_digit))
            return false;
        n.kind = usb_node_kind::root_hub;
        out = n;
        return true;
    }
    uint32_t vid = 0, pid = 0;
    // A text with fewer than four characters left fails parse_hex's length check, so the
    // remove_prefix(4) that follows cannot run past the end.
    if (!take(hw, "VID_") || !parse_hex(hw.substr(0, 4), 4, vid))
        return false;
    hw.remove_prefix(4);
    if (!take(hw, "&PID_") || !parse_hex(hw.substr(0, 4), 4, pid))
        return false;
    hw.remove_prefix(4);
    n.vid = static_cast<uint16_t>(vid);
    n.pid = static_cast<uint16_t>(pid);
    // With nothing after the product id, n keeps the kind and function it was created with.
    // Otherwise the whole rest must be &MI_ and two digits; any other suffix refuses the id.
    if (!hw.empty()) {
        uint32_t mi = 0;
        if (!take(hw, "&MI_") || !parse_hex(hw, 2, mi))
            return false;
        n.kind = usb_node_kind::function;
        n.function = static_cast<int32_t>(mi);
    }
    out = n;
    return true;
}

bool ascii_from_wide(std::wstring_view w, std::string &out) {
    out.clear();
    for (wchar_t c : w) {
        // NUL is let through so that a list of NUL-separated strings keeps its separators, which
        // usb_location_from_paths splits at. Other control characters and anything above 0x7e
        // fail, so the cast below loses nothing.
        if (c > 0x7e || (c < 0x20 && c != 0)) {
            out.clear();
            return false;
        }
        out.push_back(static_cast<char>(c));
    }
    return true;
}

// Upper-casing gives ids that differ only in letter case the same key. An empty result means the
// id was empty or held a space, control or non-ASCII character.
std::string instance_key(std::string_view id) {
    if (id.empty() || !std::all_of(id.begin(), id.end(), printable))
        return {};
    std::string key(id);
    std::transform(key.begin(), key.end(), key.begin(), upper);
    return key;
}

bool instance_key_from_interface_path(std::string_view path, std::string &key) {
    if (!take(path, "\\\\?\\"))
        return false;
    // The interface class closes the path: #{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}.
    constexpr size_t guid_len = 38;
    if (path.size() < guid_len + 1 || path[path.size() - guid_len - 1] != '#')
        return false;
    const std::string_view guid = path.substr(path.size() - guid_len);
    for (size_t i = 0; i < guid_len; ++i) {
        const char c = guid[i];
        uint32_t d = 0;
        // The opening brace shifts the 8-4-4-4-12 groups by one, which puts the dashes at 9, 14,
        // 19 and 24. d is discarded; only the digit test matters.
        const bool ok = i == 0                                      ? c == '{'
                        : i == guid_len - 1                         ? c == '}'
                        : (i == 9 || i == 14 || i == 19 || i == 24) ? c == '-'
                                                                    : hex_value(c, d);
        if (!ok)
            return false;
    }
    path.remove_suffix(guid_len + 1);
    // <enumerator>#<device id>#<instance>: the instance part may itself hold '#'.
    const size_t first = path.find('#');
    // A missing first '#' is passed on as npos, because first + 1 would wrap to 0 and search from
    // the start again.
    const size_t second = first == std::string_view::npos ? first : path.find('#', first + 1);
    if (first == 0 || second == std::string_view::npos || second == first + 1 ||
        second + 1 == path.size())
        return false;
    std::string id(path);
    id[first] = '\\';
    id[second] = '\\';
    std::string k = instance_key(id);
    // instance_key keeps the length, so second still marks the same separator in k. The empty test
    // must come first, or substr would start beyond the end and throw.
    if (k.empty() || !valid_instance_part(std::string_view(k).substr(second + 1)))
        return false;
    key = std::move(k);
    return true;
}

// Example: PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(4) gives the root
// PCIROOT(0)#PCI(1400)#USBROOT(0) and the ports 2, 4. A path that ends at the root hub is accepted
// with no ports.
bool parse_usb_location_path(std::string_view path, usb_location &out) {
    const size_t at = [&] {
        // The root hub element, found by name whatever its letter case.
        for (size_t i = 0; i < path.size(); ++i)
            if ((i == 0 || path[i - 1] == '#') && same_text(path.substr(i, 8), "USBROOT("))
                return i;
        return std::string_view::npos;
    }();
    // A root hub with no controller before it is refused, which also keeps at - 1 below from
    // wrapping.
    if (at == 0 || at == std::string_view::npos)
        return false;
    // Everything before the root hub names the controller: NAME(args) elements.
    std::string_view controller = path.substr(0, at - 1);
    // The <= gives an empty controller, or one ending in '#', a last pass with an empty element,
    // which the missing bracket then refuses.
    for (size_t start = 0; start <= controller.size();) {
        size_t end = controller.find('#', start);
        if (end == std::string_view::npos)
            end = controller.size();
        const std::string_view e = controller.substr(start, end - start);
        const size_t open = e.find('(');
        if (open == 0 || open == std::string_view::npos || e.back() != ')' ||
            !std::all_of(e.begin(), e.end(), [](char c) { return printable(c); }))
            return false;
        start = end + 1;
    }
    usb_location loc;
    std::string_view rest = path.substr(at);
    size_t end = rest.find('#');
    uint32_t value = 0;
    if (!element_value(rest.substr(0, end), "USBROOT", UINT32_MAX, value))
        return false;
    // The root keeps its own letter case, and usb_bus_number compares roots exactly.
    loc.root = path.substr(0, at + (end == std::string_view::npos ? rest.size() : end));
    while (end != std::string_view::npos) {
        rest.remove_prefix(end + 1);
        end = rest.find('#');
        const std::string_view e = rest.substr(0, end);
        // USBMI counts only as the last element; anywhere else it falls through to the USB test,
        // which refuses it.
        if (element_value(e, "USBMI", UINT32_MAX, value) && end == std::string_view::npos)
            break; // a function's own node: its device is the one the ports lead to
        if (!element_value(e, "USB", max_hub_port, value) || value == 0 ||
            loc.ports.size() == max_ports)
            return false;
        loc.ports.push_back(value);
    }
    out = std::move(loc);
    return true;
}

// Returns the first path that parses, skipping others such as an ACPI one. An empty string ends
// the list, as in a Windows multi-string; a last path without its NUL is still tried.
bool usb_location_from_paths(std::string_view list, usb_location &out) {
    while (!list.empty()) {
        const size_t nul = list.find('\0');
        const std::string_view one = list.substr(0, nul);
        if (one.empty())
            return false; // the list's end
        if (parse_usb_location_path(one, out))
            return true;
        if (nul == std::string_view::npos)
            return false;
        list.remove_prefix(nul + 1);
    }
    return false;
}

// Port_#0004.Hub_#0001 gives port 4. The hub number must be well formed but is not reported.
bool parse_location_information(std::string_view info, uint32_t &port) {
    if (!take(info, "Port_#"))
        return false;
    const size_t dot = info.find('.');
    if (dot == std::string_view::npos)
        return false;
    uint32_t p = 0, hub = 0;
    const std::string_view port_digits = info.substr(0, dot);
    info.remove_prefix(dot);
    if (!parse_dec(port_digits, 4, max_hub_port, p) || p == 0 || !take(info, ".Hub_#") ||
        !parse_dec(info, 4, 9999, hub))
        return false;
    port = p;
    return true;
}

bool parse_port_name(std::string_view name, uint32_t &com) {
    uint32_t n = 0;
    // Refusing a leading zero rules out COM0 and leaves each port one spelling: COM3 is read,
    // COM03 is not.
    if (!take(name, "COM") || name.empty() || name.front() == '0' || !parse_dec(name, 5, 65535, n))
        return false;
    com = n;
    return true;
}

// The number is the root's 1-based place among the distinct sorted roots: with B, A, B given, root
// B is bus 2. It therefore depends on the set passed in, and a new root that sorts earlier shifts
// it. 0 means no root.
uint32_t usb_bus_number(std::vector<std::string> roots, const std::string &root) {
    if (root.empty())
        return 0;
    // Adding root itself guarantees that the find below succeeds; roots is a by-value copy, so the
    // caller's list is untouched.
    roots.push_back(root);
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    return static_cast<uint32_t>(std::find(roots.begin(), roots.end(), root) - roots.begin()) + 1;
}

// Bus 1 with ports 4, 2 gives "1-4.2". An empty text stands for no valid path, including a root
// hub, which has no ports.
std::string usb_port_path(uint32_t bus, const std::vector<uint32_t> &ports) {
    if (bus == 0 || ports.empty() || ports.size() > max_ports)
        return {};
    std::string path = std::to_string(bus) + "-";
    for (size_t i = 0; i < ports.size(); ++i) {
        if (ports[i] == 0 || ports[i] > max_hub_port)
            return {};
        // Two appends: GCC 12 at -O3 warns falsely (-Wrestrict) on "." + a temporary string.
        if (i)
            path += '.';
        path += std::to_string(ports[i]);
    }
    return path;
}

bool usb_com_less(const usb_com &a, const usb_com &b) {
    // Ports compare as numbers, element by element, so port 2 comes before 2.1 and both before 10,
    // where text order would put 10 first. The COM number only breaks ties.
    return std::tie(a.bus, a.ports, a.com) < std::tie(b.bus, b.ports, b.com);
}

} // namespace tarvel::win

// SPDX-License-Identifier: MIT
// The Windows device tree's text turned into the transport's terms: device instance ids,
// location values and port names. Pure text work with no Windows calls, so it builds and is
// tested on every platform from recorded strings.
#ifndef TARVEL_USB_IDS_WIN32_H
#define TARVEL_USB_IDS_WIN32_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvel::win {

enum class usb_node_kind { device, function, root_hub };

struct usb_node_id {
    usb_node_kind kind = usb_node_kind::device;
    uint16_t vid = 0; // device and function
    uint16_t pid = 0;
    int32_t function = -1; // MI_xx of one function of a composite device
};

// Instance ids of the USB enumerator, letter case ignored:
//   USB\VID_1781&PID_0C44\5&2A1B3C4D&0&2         a device
//   USB\VID_1781&PID_0C44&MI_00\6&1C2D3E4F&0&0000 one function of a composite device
//   USB\ROOT_HUB30\4&3A2B1C0D&0&0                 a root hub
// False for ids of other enumerators and for malformed ids.
bool parse_usb_instance_id(std::string_view id, usb_node_id &out);

// Text of the device tree from the wide strings of the Windows calls: printable ASCII, with
// the NULs of a string list kept. False, with out emptied, for any other character.
bool ascii_from_wide(std::wstring_view w, std::string &out);

// The instance id as the key that names a device to the watch and to an open link: upper case,
// since Windows compares instance ids without regard to case. Empty for an id that is empty or
// not printable ASCII.
std::string instance_key(std::string_view id);

// Key of the device behind a device interface path as notifications give it:
// \\?\USB#VID_1781&PID_0C44#5&2a1b3c4d&0&2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}
// gives USB\VID_1781&PID_0C44\5&2A1B3C4D&0&2. False when the path is malformed.
bool instance_key_from_interface_path(std::string_view path, std::string &key);

struct usb_location {
    std::string root;            // the root hub's own location path, ...#USBROOT(0)
    std::vector<uint32_t> ports; // hub ports from the root hub down to the device
};

// One location path: PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(1). A trailing #USBMI(n) of a
// function is allowed and left out. False for paths of other buses (ACPI(...)#...), for more
// than seven ports and for malformed paths.
bool parse_usb_location_path(std::string_view path, usb_location &out);

// The location paths value, a list of NUL-terminated strings: its first USB location path.
bool usb_location_from_paths(std::string_view list, usb_location &out);

// Location information of a device on a hub, Port_#0002.Hub_#0001: its port on that hub.
bool parse_location_information(std::string_view info, uint32_t &port);

// The PortName value of a serial port, COM7: its number (1 to 65535).
bool parse_port_name(std::string_view name, uint32_t &com);

// Bus number of a root hub: 1 + its rank among the root hubs present, ordered by their keys
// (location paths). The root need not be in roots. 0 for an empty root.
uint32_t usb_bus_number(std::vector<std::string> roots, const std::string &root);

// The port path of connection strings, <bus>-<port>[.<port>...]: empty for bus 0, no ports,
// or a port outside 1 to 255.
std::string usb_port_path(uint32_t bus, const std::vector<uint32_t> &ports);

// One COM port with a USB device behind it.
struct usb_com {
    uint32_t com = 0; // COM<n>
    uint16_t vid = 0;
    uint16_t pid = 0;
    uint32_t bus = 0;
    std::vector<uint32_t> ports;
    std::string port;     // usb_port_path(bus, ports)
    std::string usb_key;  // key of the USB device: an open link is unplugged by it
    std::string port_key; // key of the COM port's own device node
    std::string product;  // the product text the device reports, where Windows keeps it
};

// List order, as on Linux: by port path (numerically, 1-2 before 1-10), then COM number.
bool usb_com_less(const usb_com &a, const usb_com &b);

} // namespace tarvel::win

#endif

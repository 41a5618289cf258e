// SPDX-License-Identifier: MIT
// USB enumeration with SetupAPI and CfgMgr32, and the USB link: it resolves the port path to
// the COM port of the device there, then opens that like a serial port.
#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>

#include <algorithm>
#include <cwchar>
#include <string_view>

#include "api_guard.h"
#include "conn_string.h"
#include "link_ops.h"
#include "tarvel.h"
#include "usb_win32.h"
#include "utf16.h"

namespace tarvel {
namespace {

using win::usb_com;

// The Ports class (GUID_DEVCLASS_PORTS): every serial port with a PortName, whatever its bus.
const GUID ports_class = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
// DEVPKEY_Device_BusReportedDeviceDesc: the product string the device itself reports.
const DEVPROPKEY bus_reported_desc = {
    {0x540b947e, 0x8b40, 0x45bc, {0xa8, 0xa2, 0x6a, 0x0b, 0x89, 0x4c, 0xbd, 0xa2}}, 4};

class device_set {
public:
    explicit device_set(HDEVINFO h) : h_(h) {}
    ~device_set() {
        if (h_ != INVALID_HANDLE_VALUE)
            SetupDiDestroyDeviceInfoList(h_);
    }
    device_set(const device_set &) = delete;
    device_set &operator=(const device_set &) = delete;
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
    HDEVINFO get() const { return h_; }

private:
    HDEVINFO h_;
};

// Walks a device set: false at its end, with failed set when the walk ended on an error.
bool next_device(const device_set &set, DWORD index, SP_DEVINFO_DATA &info, bool &failed) {
    info = SP_DEVINFO_DATA{};
    info.cbSize = sizeof info;
    if (SetupDiEnumDeviceInfo(set.get(), index, &info))
        return true;
    failed = GetLastError() != ERROR_NO_MORE_ITEMS;
    return false;
}

std::wstring_view first_string(std::wstring_view w) { return w.substr(0, w.find(L'\0')); }

bool node_id(DEVINST node, std::string &out) {
    wchar_t buf[MAX_DEVICE_ID_LEN + 1] = {};
    return CM_Get_Device_IDW(node, buf, MAX_DEVICE_ID_LEN + 1, 0) == CR_SUCCESS &&
           win::ascii_from_wide(first_string(buf), out) && !out.empty();
}

// A text or text-list registry property of a device node, ASCII only.
bool node_text(DEVINST node, ULONG property, std::string &out) {
    ULONG size = 0, type = 0;
    if (CM_Get_DevNode_Registry_PropertyW(node, property, &type, nullptr, &size, 0) !=
            CR_BUFFER_SMALL ||
        size == 0)
        return false;
    std::wstring buf(size / sizeof(wchar_t) + 1, L'\0');
    ULONG got = static_cast<ULONG>(buf.size() * sizeof(wchar_t));
    if (CM_Get_DevNode_Registry_PropertyW(node, property, &type, buf.data(), &got, 0) !=
            CR_SUCCESS ||
        (type != REG_SZ && type != REG_MULTI_SZ))
        return false;
    buf.resize(std::min<size_t>(buf.size(), got / sizeof(wchar_t)));
    return win::ascii_from_wide(type == REG_SZ ? first_string(buf) : std::wstring_view(buf), out);
}

std::string product_text(DEVINST node) {
    DEVPROPTYPE type = 0;
    ULONG size = 0;
    if (CM_Get_DevNode_PropertyW(node, &bus_reported_desc, &type, nullptr, &size, 0) !=
            CR_BUFFER_SMALL ||
        size == 0)
        return {};
    std::wstring buf(size / sizeof(wchar_t) + 1, L'\0');
    ULONG got = static_cast<ULONG>(buf.size() * sizeof(wchar_t));
    if (CM_Get_DevNode_PropertyW(node, &bus_reported_desc, &type,
                                 reinterpret_cast<PBYTE>(buf.data()), &got, 0) != CR_SUCCESS ||
        type != DEVPROP_TYPE_STRING)
        return {};
    return utf16::to_utf8(first_string(buf));
}

// The COM number from the PortName value of the port's device key.
bool port_number(const device_set &set, SP_DEVINFO_DATA &info, uint32_t &com) {
    HKEY key =
        SetupDiOpenDevRegKey(set.get(), &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    if (key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE))
        return false;
    wchar_t buf[32] = {};
    DWORD type = 0, size = sizeof buf - sizeof(wchar_t); // room for a terminator it may lack
    const LSTATUS rc =
        RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE *>(buf), &size);
    RegCloseKey(key);
    std::string name;
    return rc == ERROR_SUCCESS && type == REG_SZ &&
           win::ascii_from_wide(first_string(std::wstring_view(buf, size / sizeof(wchar_t))),
                                name) &&
           win::parse_port_name(name, com);
}

// The way from a port's node up to its root hub: the USB device first, then each hub.
struct usb_route {
    win::usb_node_id device;
    std::string usb_key;
    std::vector<DEVINST> hops;
    DEVINST root = 0;
};

// The port's node must be a USB device or function, or the child of one (a USB serial
// driver's own bus): a port further down, such as a Bluetooth link's through a USB radio, is
// not a USB device.
bool route_to_root(DEVINST node, usb_route &r) {
    constexpr int max_depth = 32; // far deeper than any real device tree
    bool on_usb = false;
    for (int depth = 0; depth < max_depth; ++depth) {
        std::string id;
        win::usb_node_id n;
        const bool usb = node_id(node, id) && win::parse_usb_instance_id(id, n);
        if (!usb && !on_usb && depth >= 1)
            return false;
        on_usb = on_usb || usb;
        if (usb) {
            if (n.kind == win::usb_node_kind::root_hub) {
                r.root = node;
                return !r.hops.empty();
            }
            if (n.kind == win::usb_node_kind::device) {
                if (r.hops.empty()) {
                    r.device = n;
                    r.usb_key = win::instance_key(id);
                }
                r.hops.push_back(node);
            }
        }
        DEVINST parent = 0;
        if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS)
            return false; // the top of the tree: not a USB device
        node = parent;
    }
    return false;
}

// A root hub's key for the bus numbering: its location path, else its instance id (sorted
// after every path).
std::string root_key(DEVINST root) {
    std::string text;
    win::usb_location loc;
    if (node_text(root, CM_DRP_LOCATION_PATHS, text) && win::usb_location_from_paths(text, loc) &&
        loc.ports.empty())
        return loc.root;
    return node_id(root, text) ? std::string("~").append(win::instance_key(text)) : std::string();
}

// Hub ports from the root down: the device's location path, else the location information
// (Port_#nnnn) of the device and each hub above it.
bool hub_ports(const usb_route &r, std::vector<uint32_t> &ports) {
    std::string text;
    win::usb_location loc;
    if (node_text(r.hops.front(), CM_DRP_LOCATION_PATHS, text) &&
        win::usb_location_from_paths(text, loc) && !loc.ports.empty()) {
        ports = std::move(loc.ports);
        return true;
    }
    ports.clear();
    for (auto it = r.hops.rbegin(); it != r.hops.rend(); ++it) {
        uint32_t port = 0;
        if (!node_text(*it, CM_DRP_LOCATION_INFORMATION, text) ||
            !win::parse_location_information(text, port))
            return false;
        ports.push_back(port);
    }
    return true;
}

int32_t root_hub_keys(std::vector<std::string> &keys) {
    device_set set(
        SetupDiGetClassDevsW(nullptr, L"USB", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT));
    if (!set.ok())
        return COMM_ERR_IO;
    SP_DEVINFO_DATA info;
    bool failed = false;
    for (DWORD i = 0; next_device(set, i, info, failed); ++i) {
        std::string id;
        win::usb_node_id n;
        if (node_id(info.DevInst, id) && win::parse_usb_instance_id(id, n) &&
            n.kind == win::usb_node_kind::root_hub)
            keys.push_back(root_key(info.DevInst));
    }
    return failed ? COMM_ERR_IO : COMM_OK;
}

bool describe(const device_set &set, SP_DEVINFO_DATA &info, const std::vector<std::string> &roots,
              usb_com &out) {
    usb_com c;
    usb_route r;
    std::string id;
    if (!port_number(set, info, c.com) || !node_id(info.DevInst, id) ||
        !route_to_root(info.DevInst, r) || !hub_ports(r, c.ports))
        return false;
    c.vid = r.device.vid;
    c.pid = r.device.pid;
    c.bus = win::usb_bus_number(roots, root_key(r.root));
    c.port = win::usb_port_path(c.bus, c.ports);
    c.usb_key = r.usb_key;
    c.port_key = win::instance_key(id);
    c.product = product_text(r.hops.front());
    if (c.port.empty() || c.usb_key.empty() || c.port_key.empty())
        return false;
    out = std::move(c);
    return true;
}

bool matches(const usb_com &c, const char *product, uint16_t vid_min, uint16_t vid_max,
             uint16_t pid_min, uint16_t pid_max) {
    return c.vid >= vid_min && c.vid <= vid_max && c.pid >= pid_min && c.pid <= pid_max &&
           (!product || !*product || c.product == product);
}

// The attached port p names.
int32_t find_com(const conn_params &p, usb_com &out) {
    std::vector<usb_com> all;
    int32_t rc = usb_scan(all);
    if (rc != COMM_OK)
        return rc;
    auto it = std::find_if(all.begin(), all.end(), [&](const usb_com &c) {
        return c.port == p.usb_port && c.pid == p.usb_pid;
    });
    if (it == all.end())
        return COMM_ERR_NO_DEVICE;
    out = *it;
    return COMM_OK;
}

int32_t usb_open(const conn_params &p, link_state &l) {
    usb_com c;
    int32_t rc = find_com(p, c);
    if (rc != COMM_OK)
        return rc;
    rc = serial_open_path("COM" + std::to_string(c.com), serial_settings{115200, 8, 1, 0, 0}, l);
    if (rc == COMM_OK)
        l.usb_syspath = c.usb_key;
    return rc;
}

} // namespace

int32_t usb_scan(std::vector<usb_com> &out) {
    out.clear();
    std::vector<std::string> roots;
    int32_t rc = root_hub_keys(roots);
    if (rc != COMM_OK)
        return rc;
    device_set set(SetupDiGetClassDevsW(&ports_class, nullptr, nullptr, DIGCF_PRESENT));
    if (!set.ok())
        return COMM_ERR_IO;
    SP_DEVINFO_DATA info;
    bool failed = false;
    for (DWORD i = 0; next_device(set, i, info, failed); ++i) {
        usb_com c;
        // A port that vanishes while it is read, or has no USB device behind it, is left out.
        if (describe(set, info, roots, c))
            out.push_back(std::move(c));
    }
    if (failed) {
        out.clear();
        return COMM_ERR_IO;
    }
    std::sort(out.begin(), out.end(), win::usb_com_less);
    return COMM_OK;
}

std::string usb_entry(const usb_com &c) { return format_usb("USBS", c.port, c.pid); }

int32_t usb_find_port(uint16_t vid, uint16_t pid, int32_t index, std::string &port) {
    std::vector<usb_com> all;
    int32_t rc = usb_scan(all);
    if (rc != COMM_OK)
        return rc;
    for (const usb_com &c : all) {
        if (c.vid == vid && c.pid == pid && index-- == 0) {
            port = c.port;
            return COMM_OK;
        }
    }
    return COMM_ERR_NO_DEVICE;
}

int32_t usb_device_node(const conn_params &p, std::string &node) {
    usb_com c;
    int32_t rc = find_com(p, c);
    if (rc == COMM_OK)
        node = "COM" + std::to_string(c.com);
    return rc;
}

const link_ops usb_link_ops = {"usb",      usb_open,   link_read,
                               link_write, link_close, link_wait_writable};

} // namespace tarvel

using namespace tarvel;

extern "C" TARVEL_API int32_t comm_list_devices_usb(int32_t /*flags*/, char *entries,
                                                    int32_t max_entries, int32_t *count,
                                                    const char *manufacturer, const char *product,
                                                    uint16_t vid_min, uint16_t vid_max,
                                                    uint16_t pid_min, uint16_t pid_max) {
    return guarded([&]() -> int32_t {
        if (!count || max_entries < 0 || (!entries && max_entries > 0))
            return COMM_ERR_CONN_STR;
        *count = 0;
        // Windows keeps no manufacturer string of a USB device: such a filter cannot be honoured.
        if (manufacturer && *manufacturer)
            return COMM_ERR_UNSUPPORTED;
        std::vector<usb_com> all;
        int32_t rc = usb_scan(all);
        if (rc != COMM_OK)
            return rc;
        int32_t n = 0;
        for (const usb_com &c : all) {
            if (n == max_entries)
                break;
            if (!matches(c, product, vid_min, vid_max, pid_min, pid_max))
                continue;
            if (store_conn_string(entries + static_cast<size_t>(n) * COMM_CONN_STRING_MAX,
                                  usb_entry(c)) == COMM_OK)
                ++n;
        }
        *count = n;
        return COMM_OK;
    });
}

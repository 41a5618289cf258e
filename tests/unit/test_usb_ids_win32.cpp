// SPDX-License-Identifier: MIT
// The text seam of the Windows USB listing and watch, fed with strings recorded from the
// Windows device tree: instance ids, interface paths, location values and port names.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "usb_ids_win32.h"

using namespace std::string_literals;
using namespace tarvel::win;

namespace {

TEST(UsbIdsWin32, InstanceIds) {
    struct row {
        std::string id;
        bool ok;
        usb_node_kind kind;
        uint16_t vid, pid;
        int32_t function;
    };
    const auto dev = usb_node_kind::device, fn = usb_node_kind::function,
               hub = usb_node_kind::root_hub;
    // A valid device id has three parts split by backslashes, with four hex digits after VID_ and
    // PID_, two after MI_, and a non-empty last part without blanks. Letter case does not matter.
    // A root hub has no such numbers, so 0 and 0 are expected; in the rejected rows the kind and
    // numbers are fillers that are not compared.
    const row rows[] = {
        {R"(USB\VID_1781&PID_0C44\5&2A1B3C4D&0&2)", true, dev, 0x1781, 0x0C44, -1},
        {R"(usb\vid_1781&pid_0c4d\A1B2C3D4)", true, dev, 0x1781, 0x0C4D, -1},
        {R"(USB\VID_1781&PID_0C44&MI_02\6&1C2D3E4F&0&0002)", true, fn, 0x1781, 0x0C44, 2},
        {R"(USB\ROOT_HUB30\4&3A2B1C0D&0&0)", true, hub, 0, 0, -1},
        {R"(USB\ROOT_HUB\4&1F2E3D4C&0)", true, hub, 0, 0, -1},
        {R"(FTDIBUS\VID_0403+PID_6001+A10KXYZA\0000)", false, dev, 0, 0, -1},
        {R"(ACPI\PNP0501\1)", false, dev, 0, 0, -1},
        {R"(USB\VID_1781&PID_0C44)", false, dev, 0, 0, -1},
        {R"(USB\VID_1781&PID_0C44\)", false, dev, 0, 0, -1},
        {R"(USB\VID_1781&PID_0C44\5&2A\X)", false, dev, 0, 0, -1},
        {R"(USB\VID_1781&PID_0C44\5&2A 1)", false, dev, 0, 0, -1},
        {R"(USB\VID_178&PID_0C44\1)", false, dev, 0, 0, -1},
        {R"(USB\VID_17811&PID_0C44\1)", false, dev, 0, 0, -1},
        {R"(USB\VID_1781&PID_0C4G\1)", false, dev, 0, 0, -1},
        {R"(USB\VID_1781&PID_0C44&MI_0\1)", false, dev, 0, 0, -1},
        {R"(USB\VID_1781&PID_0C44&REV_0100\1)", false, dev, 0, 0, -1},
        {R"(USB\ROOT_HUBX\1)", false, dev, 0, 0, -1},
        {"", false, dev, 0, 0, -1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.id);
        usb_node_id n;
        // No accepted row has this value, so it reveals a parser that writes its output before the
        // whole id is checked.
        n.vid = 0xEEEE;
        ASSERT_EQ(parse_usb_instance_id(r.id, n), r.ok);
        if (!r.ok) {
            EXPECT_EQ(n.vid, 0xEEEE) << "a rejected id must leave the output alone";
            continue;
        }
        EXPECT_EQ(n.kind, r.kind);
        EXPECT_EQ(n.vid, r.vid);
        EXPECT_EQ(n.pid, r.pid);
        EXPECT_EQ(n.function, r.function);
    }
}

// A link is keyed by the instance id that CfgMgr32 reports, an unplug by the interface path of
// the notification, which Windows writes in another letter case: both must give one key.
TEST(UsbIdsWin32, InterfacePathsGiveTheKeyOfTheirInstanceId) {
    struct row {
        std::string path;
        std::string id; // empty: the path is rejected
    };
    const std::string usb_dev = "{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
    const std::string com_port = "{86E0D1E0-8089-11D0-9CE4-08003E301F73}";
    const row rows[] = {
        {R"(\\?\USB#VID_1781&PID_0C44#5&2a1b3c4d&0&2#)" + usb_dev,
         R"(USB\VID_1781&PID_0C44\5&2A1B3C4D&0&2)"},
        {R"(\\?\usb#vid_1781&pid_0c44&mi_00#6&1c2d3e4f&0&0000#)" + com_port,
         R"(usb\vid_1781&pid_0c44&mi_00\6&1C2D3E4F&0&0000)"},
        {R"(\\?\FTDIBUS#VID_0403+PID_6001+A10KXYZA#0000#)" + com_port,
         R"(FTDIBUS\VID_0403+PID_6001+A10KXYZA\0000)"},
        {R"(\\?\ACPI#PNP0501#1#my#)" + com_port, R"(ACPI\PNP0501\1#MY)"},
        {R"(\\.\USB#VID_1781&PID_0C44#5&2a1b3c4d&0&2#)" + usb_dev, ""},
        {R"(\\?\USB#VID_1781&PID_0C44#5&2a1b3c4d&0&2)", ""},
        {R"(\\?\USB#VID_1781&PID_0C44#5&2a1b3c4d&0&2#{a5dcbf10-6530-11d2-901f-00c04fb951e})", ""},
        {R"(\\?\USB#VID_1781&PID_0C44#5&2a1b3c4d&0&2#{a5dcbf10+6530-11d2-901f-00c04fb951ed})", ""},
        {R"(\\?\USB#VID_1781&PID_0C44#)" + usb_dev, ""},
        {R"(\\?\USB##5&2a1b3c4d&0&2#)" + usb_dev, ""},
        {R"(\\?\#VID_1781&PID_0C44#5&2a1b3c4d&0&2#)" + usb_dev, ""},
        {R"(\\?\USB#VID_1781&PID_0C44#5&2a 1#)" + usb_dev, ""},
        {R"(\\?\)" + usb_dev, ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.path);
        std::string key = "untouched";
        ASSERT_EQ(instance_key_from_interface_path(r.path, key), !r.id.empty());
        // Accepted paths are compared with instance_key of the id rather than with a literal,
        // because the two routes to a key must agree; the literal check of instance_key follows
        // the loop.
        if (r.id.empty())
            EXPECT_EQ(key, "untouched");
        else
            EXPECT_EQ(key, instance_key(r.id));
    }
    EXPECT_EQ(instance_key(R"(USB\VID_1781&PID_0C44\5&2a1b3c4d&0&2)"),
              R"(USB\VID_1781&PID_0C44\5&2A1B3C4D&0&2)");
    EXPECT_EQ(instance_key(""), "");
    std::string text = "untouched";
    // The s suffix keeps the embedded zero characters; without it both texts would end at the
    // first one.
    EXPECT_TRUE(ascii_from_wide(L"PCIROOT(0)#USBROOT(0)\0ACPI(_SB_)\0"s, text));
    EXPECT_EQ(text, "PCIROOT(0)#USBROOT(0)\0ACPI(_SB_)\0"s);
    EXPECT_FALSE(ascii_from_wide(L"USB\\VID_1781\u00e9", text)) << "not narrowed to another id";
    // A failed conversion clears the text, unlike the parsers tested in this file, which leave
    // their output alone on failure.
    EXPECT_EQ(text, "");
    EXPECT_FALSE(ascii_from_wide(L"COM7\n", text));
    EXPECT_EQ(instance_key("USB\\VID_1781\xC3\xA9"), "");
}

TEST(UsbIdsWin32, LocationPaths) {
    struct row {
        std::string path;
        bool ok;
        std::string root;
        std::vector<uint32_t> ports;
    };
    const std::string xhci = "PCIROOT(0)#PCI(1400)#USBROOT(0)";
    // The root is the text up to and including USBROOT(n), in the case it was written; each USB(n)
    // after it adds one port from 1 to 255, at most seven. One USBMI(n) may close the path and is
    // ignored. So USB(2) followed by USBMI(0) gives ports {2}, while a USB part after USBMI, an
    // empty part, or a root with nothing before it rejects the whole path.
    const row rows[] = {
        {xhci + "#USB(2)#USB(1)", true, xhci, {2, 1}},
        {xhci + "#USB(14)", true, xhci, {14}},
        {xhci, true, xhci, {}}, // a root hub's own path
        {xhci + "#USB(2)#USBMI(0)", true, xhci, {2}},
        {"pciroot(0)#pci(1c00)#pci(0000)#usbroot(1)#usb(10)#usb(3)#usb(4)",
         true,
         "pciroot(0)#pci(1c00)#pci(0000)#usbroot(1)",
         {10, 3, 4}},
        {xhci + "#USB(1)#USB(2)#USB(3)#USB(4)#USB(5)#USB(6)#USB(7)",
         true,
         xhci,
         {1, 2, 3, 4, 5, 6, 7}},
        {xhci + "#USB(1)#USB(2)#USB(3)#USB(4)#USB(5)#USB(6)#USB(7)#USB(8)", false, "", {}},
        {"ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC_)#ACPI(RHUB)#ACPI(HS02)", false, "", {}},
        {xhci + "#USB(0)", false, "", {}},
        {xhci + "#USB(256)", false, "", {}},
        {xhci + "#USB()", false, "", {}},
        {xhci + "#USB(2a)", false, "", {}},
        {xhci + "#USB(2)#", false, "", {}},
        {xhci + "#USBMI(0)#USB(2)", false, "", {}},
        {xhci + "#USB(2)#USBMI(0)#USBMI(1)", false, "", {}},
        {xhci + "#PCI(1400)", false, "", {}},
        {xhci + "#USB(2)#USBROOT(0)", false, "", {}},
        {"PCIROOT(0)#PCI(1400)#USBROOT()#USB(2)", false, "", {}},
        {"USBROOT(0)#USB(2)", false, "", {}},
        {"PCIROOT(0)##USBROOT(0)#USB(2)", false, "", {}},
        {"PCIROOT(0)#PCI1400#USBROOT(0)#USB(2)", false, "", {}},
        {"", false, "", {}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.path);
        usb_location loc;
        loc.root = "untouched";
        ASSERT_EQ(parse_usb_location_path(r.path, loc), r.ok);
        if (!r.ok) {
            EXPECT_EQ(loc.root, "untouched");
            continue;
        }
        EXPECT_EQ(loc.root, r.root);
        EXPECT_EQ(loc.ports, r.ports);
    }
}

// The value is a list of zero-terminated paths closed by an empty one. Paths without a USB root
// are skipped, so the ACPI path in front does not hide the second entry.
TEST(UsbIdsWin32, LocationPathsValueYieldsItsFirstUsbPath) {
    const std::string acpi = "ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC_)#ACPI(RHUB)#ACPI(HS02)";
    const std::string usb = "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)";
    usb_location loc;
    ASSERT_TRUE(usb_location_from_paths(acpi + '\0' + usb + '\0' + '\0', loc));
    EXPECT_EQ(loc.ports, std::vector<uint32_t>{2});
    ASSERT_TRUE(usb_location_from_paths(usb + "#USB(3)", loc)); // no terminator at all
    EXPECT_EQ(loc.ports, (std::vector<uint32_t>{2, 3}));
    EXPECT_FALSE(usb_location_from_paths(acpi + '\0' + '\0', loc));
    // Nothing is read past the empty string that ends the list.
    EXPECT_FALSE(usb_location_from_paths(acpi + '\0' + '\0' + usb + '\0', loc));
    EXPECT_FALSE(usb_location_from_paths(""s, loc));
}

TEST(UsbIdsWin32, LocationInformationAndPortNames) {
    struct row {
        std::string text;
        uint32_t value; // 0: rejected
    };
    // The port field is decimal despite its leading zeros, so 0010 is 10 and not 8, and it must
    // lie between 1 and 255. Five digits, a sign, a missing hub part or trailing text reject the
    // line.
    const row infos[] = {
        {"Port_#0002.Hub_#0001", 2},
        {"Port_#0010.Hub_#0004", 10},
        {"port_#0003.hub_#0012", 3},
        {"Port_#0255.Hub_#0001", 255},
        {"Port_#0000.Hub_#0001", 0},
        {"Port_#0256.Hub_#0001", 0},
        {"Port_#0002", 0},
        {"Port_#.Hub_#0001", 0},
        {"Port_#0002.Hub_#", 0},
        {"Port_#00002.Hub_#0001", 0},
        {"0002.Hub_#0001", 0},
        {"Port_#0002.Hub_#0001x", 0},
        {"Port_#0002,Hub_#0001", 0},
        {"Port_#-002.Hub_#0001", 0},
        {"", 0},
    };
    for (const row &r : infos) {
        SCOPED_TRACE(r.text);
        // 77 is not among the accepted values of either table, so it shows that a rejected text
        // left the output alone.
        uint32_t port = 77;
        ASSERT_EQ(parse_location_information(r.text, port), r.value != 0);
        EXPECT_EQ(port, r.value ? r.value : 77);
    }
    const row names[] = {
        {"COM7", 7}, {"COM12", 12},   {"COM256", 256}, {"com3", 3},        {"COM65535", 65535},
        {"COM0", 0}, {"COM07", 0},    {"COM", 0},      {"COM7 ", 0},       {" COM7", 0},
        {"LPT1", 0}, {"COM65536", 0}, {"COM-1", 0},    {"\\\\.\\COM7", 0}, {"", 0},
    };
    for (const row &r : names) {
        SCOPED_TRACE(r.text);
        uint32_t com = 77;
        ASSERT_EQ(parse_port_name(r.text, com), r.value != 0);
        EXPECT_EQ(com, r.value ? r.value : 77);
    }
}

TEST(UsbIdsWin32, BusNumbersAndPortPaths) {
    // In text order a < b < c, as 0D00 sorts before 1400 and USBROOT(0) before USBROOT(1); the bus
    // number is the 1-based rank in that order.
    const std::string a = "PCIROOT(0)#PCI(0D00)#USBROOT(0)", b = "PCIROOT(0)#PCI(1400)#USBROOT(0)",
                      c = "PCIROOT(0)#PCI(1400)#USBROOT(1)";
    // The rank does not depend on the order Windows enumerates the root hubs in.
    EXPECT_EQ(usb_bus_number({b, c, a}, a), 1u);
    EXPECT_EQ(usb_bus_number({c, a, b}, b), 2u);
    // b is listed twice but counts once, so c is third and not fourth.
    EXPECT_EQ(usb_bus_number({a, b, c, b}, c), 3u);
    EXPECT_EQ(usb_bus_number({a, c}, b), 2u) << "a root missing from the list still counts";
    EXPECT_EQ(usb_bus_number({}, b), 1u);
    // 0 is the answer for an empty root, and usb_port_path in turn answers bus 0 with an empty
    // path.
    EXPECT_EQ(usb_bus_number({a, b}, ""), 0u);

    EXPECT_EQ(usb_port_path(2, {2, 1}), "2-2.1");
    EXPECT_EQ(usb_port_path(1, {14}), "1-14");
    EXPECT_EQ(usb_port_path(12, {1, 2, 3, 4, 5, 6, 7}), "12-1.2.3.4.5.6.7");
    EXPECT_EQ(usb_port_path(0, {2}), "");
    EXPECT_EQ(usb_port_path(1, {}), "");
    // One port outside 1 to 255 voids the whole path instead of being left out.
    EXPECT_EQ(usb_port_path(1, {2, 0}), "");
    EXPECT_EQ(usb_port_path(1, {256}), "");
    EXPECT_EQ(usb_port_path(1, {1, 2, 3, 4, 5, 6, 7, 8}), "");
}

TEST(UsbIdsWin32, ListOrderIsNumericByPortThenComNumber) {
    auto com = [](uint32_t bus, std::vector<uint32_t> ports, uint32_t n) {
        usb_com c;
        c.bus = bus;
        c.ports = std::move(ports);
        c.com = n;
        // Built from c.ports, since the parameter has been moved from by now.
        c.port = usb_port_path(c.bus, c.ports);
        return c;
    };
    // Sorting the texts would put 1-10 before 1-2 and 10-1 before 2-1. The order goes by bus, then
    // port by port as numbers with a shorter path before its extensions, and last by COM number,
    // which settles the two entries on 1-2.
    std::vector<usb_com> list = {com(2, {1}, 3),     com(1, {10}, 4), com(1, {2, 1}, 5),
                                 com(1, {2}, 9),     com(1, {2}, 4),  com(10, {1}, 6),
                                 com(1, {2, 10}, 7), com(1, {9}, 8)};
    std::sort(list.begin(), list.end(), usb_com_less);
    std::vector<std::string> got;
    for (const usb_com &c : list)
        got.push_back(c.port + " COM" + std::to_string(c.com));
    EXPECT_EQ(got, (std::vector<std::string>{"1-2 COM4", "1-2 COM9", "1-2.1 COM5", "1-2.10 COM7",
                                             "1-9 COM8", "1-10 COM4", "2-1 COM3", "10-1 COM6"}));
}

} // namespace

// SPDX-License-Identifier: MIT
// USB enumeration with libudev, and the USB link: it resolves the port to a tty, then opens
// that like a serial port.
#include <dirent.h>
#include <libudev.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string_view>

#include "api_guard.h"
#include "conn_string.h"
#include "link_ops.h"
#include "tarvel.h"
#include "usb_linux.h"

namespace tarvel {
namespace {

// Finds the ttys that have a USB device behind them and turns them into list entries, port names,
// device nodes and open links. Every lookup ends in scan_locked, which collects sysfs paths, has
// usb_tty_describe turn each into a usb_tty and sorts the results. Nothing is cached, so each call
// sees the devices attached at that moment. Scans need the lock from usb_lock: usb_scan, usb_open
// and usb_device_node take it themselves, while the _locked and _held functions expect it held.
struct udev_deleter {
    void operator()(udev *u) const { udev_unref(u); }
    void operator()(udev_enumerate *e) const { udev_enumerate_unref(e); }
    void operator()(udev_device *d) const { udev_device_unref(d); }
};
// unique_ptr skips its deleter for null, so the result of a failed libudev call can be wrapped
// first and tested afterwards.
template <class T> using udev_ptr = std::unique_ptr<T, udev_deleter>;

// Accepts one to four hex digits in either case, without prefix or white space. On failure out
// keeps its value.
bool parse_id(const char *text, uint16_t &out) {
    if (!text)
        return false;
    size_t n = strlen(text);
    if (n == 0 || n > 4)
        return false;
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0)
            return false;
        // "0c44" runs through 0, 12, 196 and 3140, which is 0x0C44. Four digits at most keep v
        // within 16 bits, so the cast below loses nothing.
        v = v * 16 + static_cast<uint32_t>(d);
    }
    out = static_cast<uint16_t>(v);
    return true;
}

// libudev gives null for an attribute the device lacks, and a std::string must not be built from
// null.
std::string text_or_empty(const char *s) { return s ? s : ""; }

// Both ends of the id ranges are included. A null or empty text filter accepts every device;
// otherwise the text must be equal, letter case included.
bool matches(const usb_tty &t, const char *manufacturer, const char *product, uint16_t vid_min,
             uint16_t vid_max, uint16_t pid_min, uint16_t pid_max) {
    return t.vid >= vid_min && t.vid <= vid_max && t.pid >= pid_min && t.pid <= pid_max &&
           (!manufacturer || !*manufacturer || t.manufacturer == manufacturer) &&
           (!product || !*product || t.product == product);
}

int32_t scan_locked(std::vector<usb_tty> &out) REQUIRES(usb_lock());

// The attached tty p names, the USB lock held.
int32_t find_tty_locked(const conn_params &p, usb_tty &out) REQUIRES(usb_lock()) {
    std::vector<usb_tty> all;
    int32_t rc = scan_locked(all);
    if (rc != COMM_OK)
        return rc;
    // The product id must match as well as the port, so a different model plugged into the same
    // port is not taken for the one named. If a device has several ttys, the first in scan order
    // wins.
    auto it = std::find_if(all.begin(), all.end(), [&](const usb_tty &t) {
        return t.port == p.usb_port && t.pid == p.usb_pid && !t.devnode.empty();
    });
    if (it == all.end())
        return COMM_ERR_NO_DEVICE;
    out = *it;
    return COMM_OK;
}

int32_t usb_open(const conn_params &p, link_state &l) {
    // Held from the scan until the tty is open. The lookup therefore uses find_tty_locked, as
    // usb_scan would take the lock again.
    checked_lock lk(usb_lock());
    usb_tty t;
    int32_t rc = find_tty_locked(p, t);
    if (rc != COMM_OK)
        return rc;
    rc = serial_open_path(t.devnode, serial_settings{115200, 8, 1, 0, 0}, l);
    if (rc == COMM_OK)
        l.usb_syspath = t.syspath;
    return rc;
}

} // namespace

bool usb_port_less(const std::string &a, const std::string &b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isdigit(static_cast<unsigned char>(a[i])) &&
            isdigit(static_cast<unsigned char>(b[j]))) {
            size_t i2 = i, j2 = j;
            while (i2 < a.size() && isdigit(static_cast<unsigned char>(a[i2])))
                ++i2;
            while (j2 < b.size() && isdigit(static_cast<unsigned char>(b[j2])))
                ++j2;
            // Digit runs are compared as text and never converted, so a run of any length cannot
            // overflow.
            std::string_view x(a.data() + i, i2 - i), y(b.data() + j, j2 - j);
            while (x.size() > 1 && x.front() == '0')
                x.remove_prefix(1);
            while (y.size() > 1 && y.front() == '0')
                y.remove_prefix(1);
            // With leading zeros gone, the longer run is the larger number: in 1-1.2 against
            // 1-1.10, "2" is shorter than "10" and sorts first.
            if (x.size() != y.size())
                return x.size() < y.size();
            if (x != y)
                return x < y;
            i = i2;
            j = j2;
        } else {
            if (a[i] != b[j])
                return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // At least one string is used up here, and the one with less left sorts first: 1-1 before
    // 1-1.2. Equal strings give false, as std::sort requires.
    return a.size() - i < b.size() - j;
}

bool usb_tty_describe(udev_device *tty, usb_tty &out) {
    // The parent belongs to tty and is borrowed: it must not be unreferenced, hence the plain
    // pointer.
    udev_device *usb = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device");
    if (!usb)
        return false;
    usb_tty t;
    if (!parse_id(udev_device_get_sysattr_value(usb, "idVendor"), t.vid) ||
        !parse_id(udev_device_get_sysattr_value(usb, "idProduct"), t.pid))
        return false;
    t.port = text_or_empty(udev_device_get_sysname(usb));
    t.tty = text_or_empty(udev_device_get_sysname(tty));
    t.devnode = text_or_empty(udev_device_get_devnode(tty));
    t.syspath = text_or_empty(udev_device_get_syspath(tty));
    t.manufacturer = text_or_empty(udev_device_get_sysattr_value(usb, "manufacturer"));
    t.product = text_or_empty(udev_device_get_sysattr_value(usb, "product"));
    // An empty devnode is let through here, which is why find_tty_locked checks for it.
    if (t.port.empty() || t.tty.empty())
        return false;
    out = std::move(t);
    return true;
}

namespace {

constexpr const char *tty_class = "/sys/class/tty";

// The ttys that may have a device behind them. Most of the tty class is virtual (consoles,
// ptys, the tty<n> terminals), and libudev costs dozens of system calls per device it looks
// at, so those are skipped by their class link alone. False when the class cannot be listed.
bool tty_candidates(std::vector<std::string> &paths) {
    std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(tty_class), closedir);
    if (!dir)
        return false;
    while (const dirent *e = readdir(dir.get())) {
        if (e->d_name[0] == '.')
            continue;
        std::string path = std::string(tty_class) + "/" + e->d_name;
        char target[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        // readlink adds no terminator, so the view takes its length from n. An entry whose link
        // cannot be read stays a candidate and is left for usb_tty_describe to judge.
        if (n > 0 &&
            std::string_view(target, size_t(n)).find("/devices/virtual/") != std::string_view::npos)
            continue;
        paths.push_back(std::move(path));
    }
    return true;
}

// Every tty of the tty class, through libudev: where the class directory cannot be listed.
int32_t enumerate_ttys(udev *u, std::vector<std::string> &paths) {
    udev_ptr<udev_enumerate> e(udev_enumerate_new(u));
    if (!e || udev_enumerate_add_match_subsystem(e.get(), "tty") < 0 ||
        udev_enumerate_scan_devices(e.get()) < 0)
        return COMM_ERR_IO;
    udev_list_entry *entry;
    // The entry names are syspaths owned by the enumeration, so they are copied before it is
    // released.
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e.get()))
        paths.emplace_back(udev_list_entry_get_name(entry));
    return COMM_OK;
}

int32_t scan_locked(std::vector<usb_tty> &out) {
    out.clear();
    udev_ptr<udev> u(udev_new());
    if (!u)
        return COMM_ERR_NO_MEMORY;
    std::vector<std::string> paths;
    if (!tty_candidates(paths)) {
        paths.clear();
        if (int32_t rc = enumerate_ttys(u.get(), paths); rc != COMM_OK)
            return rc;
    }
    for (const std::string &path : paths) {
        udev_ptr<udev_device> d(udev_device_new_from_syspath(u.get(), path.c_str()));
        usb_tty t;
        // A device that vanished since the listing gives a null d and is skipped without failing
        // the scan.
        if (d && usb_tty_describe(d.get(), t))
            out.push_back(std::move(t));
    }
    // This order decides which device an index means in usb_find_port. Tty names compare by number
    // too, so ttyACM2 comes before ttyACM10.
    std::sort(out.begin(), out.end(), [](const usb_tty &a, const usb_tty &b) {
        if (a.port != b.port)
            return usb_port_less(a.port, b.port);
        return usb_port_less(a.tty, b.tty);
    });
    return COMM_OK;
}

} // namespace

checked_mutex &usb_lock() {
    // Never deleted, so the mutex remains usable while static objects are destroyed at exit.
    static checked_mutex *m = new checked_mutex;
    return *m;
}

int32_t usb_scan(std::vector<usb_tty> &out) {
    checked_lock lk(usb_lock());
    return scan_locked(out);
}

int32_t usb_scan_held(std::vector<usb_tty> &out) { return scan_locked(out); }

std::string usb_entry(const usb_tty &t) { return format_usb("USBS", t.port, t.pid); }

int32_t usb_find_port(uint16_t vid, uint16_t pid, int32_t index, std::string &port) {
    std::vector<usb_tty> all;
    int32_t rc = usb_scan(all);
    if (rc != COMM_OK)
        return rc;
    for (const usb_tty &t : all) {
        // The index drops only on a match, since && stops earlier otherwise. With matches on 1-1
        // and 1-2, index 1 returns 1-2. Ttys are counted, so a device with two of them takes two
        // indices.
        if (t.vid == vid && t.pid == pid && index-- == 0) {
            port = t.port;
            return COMM_OK;
        }
    }
    return COMM_ERR_NO_DEVICE;
}

int32_t usb_device_node(const conn_params &p, std::string &node) {
    checked_lock lk(usb_lock());
    usb_tty t;
    int32_t rc = find_tty_locked(p, t);
    if (rc == COMM_OK)
        node = t.devnode;
    return rc;
}

// Only opening is specific to USB; the open link then uses the general link functions.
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
        std::vector<usb_tty> all;
        int32_t rc = usb_scan(all);
        if (rc != COMM_OK)
            return rc;
        int32_t n = 0;
        for (const usb_tty &t : all) {
            // Stops before entries is touched when max_entries is 0, the one case where it may be
            // null. A full buffer still returns COMM_OK.
            if (n == max_entries)
                break;
            if (!matches(t, manufacturer, product, vid_min, vid_max, pid_min, pid_max))
                continue;
            // Slots are COMM_CONN_STRING_MAX bytes apart, and the cast makes the offset a size_t
            // product. If storing fails, n stays and the next match reuses the slot, leaving no
            // gaps.
            if (store_conn_string(entries + static_cast<size_t>(n) * COMM_CONN_STRING_MAX,
                                  usb_entry(t)) == COMM_OK)
                ++n;
        }
        *count = n;
        return COMM_OK;
    });
}

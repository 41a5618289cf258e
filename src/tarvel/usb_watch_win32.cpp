// SPDX-License-Identifier: MIT
// USB device watch on Windows: a thread with a message-only window that receives device
// interface notifications, tells the host about instruments coming and going, and takes the
// link down under any open connection whose device is removed.
#include <windows.h>

#include <dbt.h>

#include <cstddef>
#include <cwchar>
#include <future>
#include <map>
#include <new>
#include <thread>
#include <vector>

#include "registry.h"
#include "tarvel.h"
#include "usb_watch.h"
#include "usb_win32.h"

namespace tarvel {
namespace {

// GUID_DEVINTERFACE_USB_DEVICE: every USB device, registered by its hub's driver.
const GUID usb_device_interface = {
    0xa5dcbf10, 0x6530, 0x11d2, {0x90, 0x1f, 0x00, 0xc0, 0x4f, 0xb9, 0x51, 0xed}};
// GUID_DEVINTERFACE_COMPORT: a serial port whose driver has named it.
const GUID comport_interface = {
    0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};

const wchar_t window_class[] = L"tarvel-usb-watch";
constexpr UINT stop_message = WM_APP + 1;
constexpr UINT_PTR rescan_timer = 1;
// A serial driver names its COM port a while after the USB device has arrived, and not every
// driver announces the port: look again for a few seconds.
constexpr UINT rescan_ms = 500;
constexpr int rescan_tries = 8;

struct known_port {
    std::string entry;
    std::string usb_key;
};
// Ports by the key of their own device node: a removed device can no longer be read, so its
// connection string and its USB device come from here.
using port_cache = std::map<std::string, known_port>;

// The watch thread's own state, reached from its window procedure.
struct watch_state {
    port_cache known;
    int tries_left = 0;
};

thread_local watch_state *tl_state = nullptr;

bool present_ports(port_cache &out) {
    std::vector<win::usb_com> all;
    if (usb_scan(all) != COMM_OK)
        return false;
    out.clear();
    for (const win::usb_com &c : all)
        out.emplace(c.port_key, known_port{usb_entry(c), c.usb_key});
    return true;
}

// Tells the host what changed since the last look; true when a port arrived.
bool rescan(watch_state &st) {
    port_cache now;
    if (!present_ports(now))
        return false;
    std::vector<std::pair<int32_t, std::string>> reports;
    for (const auto &[key, port] : st.known) {
        auto it = now.find(key);
        if (it == now.end() || it->second.entry != port.entry)
            reports.emplace_back(COMM_USB_REMOVED, port.entry);
    }
    bool arrived = false;
    for (const auto &[key, port] : now) {
        auto it = st.known.find(key);
        if (it == st.known.end() || it->second.entry != port.entry) {
            reports.emplace_back(COMM_USB_ARRIVED, port.entry);
            arrived = true;
        }
    }
    st.known = std::move(now);
    for (const auto &[event, entry] : reports)
        usb_report(event, entry);
    return arrived;
}

// Only a removal notice takes links down: a port missing from one scan may just have been
// unreadable for a moment.
void removed(watch_state &st, const GUID &cls, const std::string &key) {
    registry::unplugged(key); // a USB device, or a port whose node is the USB device itself
    if (IsEqualGUID(cls, comport_interface)) {
        auto it = st.known.find(key);
        if (it != st.known.end() && it->second.usb_key != key)
            registry::unplugged(it->second.usb_key);
    }
}

void device_change(HWND window, watch_state &st, WPARAM what, LPARAM data) {
    const auto *hdr = reinterpret_cast<const DEV_BROADCAST_HDR *>(data);
    if (!hdr || hdr->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
        hdr->dbch_size < offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name))
        return;
    const auto *di = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W *>(hdr);
    if (what == DBT_DEVICEREMOVECOMPLETE) {
        const size_t cap = (hdr->dbch_size - offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name)) /
                           sizeof(wchar_t);
        std::string path, key;
        if (win::ascii_from_wide(std::wstring_view(di->dbcc_name, wcsnlen(di->dbcc_name, cap)),
                                 path) &&
            win::instance_key_from_interface_path(path, key))
            removed(st, di->dbcc_classguid, key);
        rescan(st);
    } else if (!rescan(st)) {
        st.tries_left = rescan_tries;
        SetTimer(window, rescan_timer, rescan_ms, nullptr);
    }
}

LRESULT CALLBACK window_proc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
    watch_state *st = tl_state;
    // Nothing may unwind through the system's dispatch of the message.
    try {
        switch (msg) {
        case WM_DEVICECHANGE:
            if (st && (wp == DBT_DEVICEARRIVAL || wp == DBT_DEVICEREMOVECOMPLETE))
                device_change(window, *st, wp, lp);
            return TRUE;
        case WM_TIMER:
            if (wp == rescan_timer && (!st || rescan(*st) || --st->tries_left <= 0))
                KillTimer(window, rescan_timer);
            return 0;
        case stop_message:
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            break;
        }
    } catch (...) {
        if (msg == WM_DEVICECHANGE)
            return TRUE;
        return 0;
    }
    return DefWindowProcW(window, msg, wp, lp);
}

HMODULE this_module() {
    HMODULE m = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&window_proc), &m);
    return m;
}

HDEVNOTIFY subscribe(HWND window, const GUID &cls) {
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = cls;
    return RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

struct started {
    int32_t rc = COMM_ERR_IO;
    HWND window = nullptr;
};

// Registers for notices first and looks at the present ports after, so no arrival falls in
// between; then reports started and runs the window's messages until the stop message.
void run(std::promise<started> ready) {
    mark_usb_watch_thread();
    watch_state st;
    tl_state = &st;
    const HMODULE module = this_module();
    HWND window = nullptr;
    HDEVNOTIFY notes[2] = {nullptr, nullptr};
    bool told = false;
    try {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = window_proc;
        wc.hInstance = module;
        wc.lpszClassName = window_class;
        if (RegisterClassExW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS)
            window = CreateWindowExW(0, window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     module, nullptr);
        if (window) {
            notes[0] = subscribe(window, usb_device_interface);
            notes[1] = subscribe(window, comport_interface);
        }
        if (window && notes[0] && notes[1]) {
            present_ports(st.known);
            ready.set_value({COMM_OK, window});
            told = true;
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0)
                DispatchMessageW(&msg);
        }
    } catch (...) {
    }
    if (!told)
        ready.set_value({COMM_ERR_IO, nullptr});
    for (HDEVNOTIFY n : notes)
        if (n)
            UnregisterDeviceNotification(n);
    if (window && IsWindow(window))
        DestroyWindow(window);
    UnregisterClassW(window_class, module);
    tl_state = nullptr;
}

} // namespace

struct usb_watcher {
    std::thread thread;
    HWND window = nullptr;
};

int32_t usb_watcher_start(bool, usb_watcher *&out) {
    usb_watcher *watcher = new (std::nothrow) usb_watcher;
    if (!watcher)
        return COMM_ERR_NO_MEMORY;
    std::promise<started> ready;
    std::future<started> result = ready.get_future();
    try {
        watcher->thread = std::thread(run, std::move(ready));
    } catch (...) {
        delete watcher;
        return COMM_ERR_NO_MEMORY;
    }
    const started r = result.get(); // run() always answers, whatever fails in it
    if (r.rc != COMM_OK) {
        watcher->thread.join();
        delete watcher;
        return r.rc;
    }
    watcher->window = r.window;
    out = watcher;
    return COMM_OK;
}

// The watch looks at the present ports as it starts, whether a host listens or not.
void usb_watcher_seed(usb_watcher &) {}

void usb_watcher_stop(usb_watcher *watcher) {
    // A full message queue refuses the message for a while; a window already gone means the
    // thread is ending by itself.
    while (!PostMessageW(watcher->window, stop_message, 0, 0) && IsWindow(watcher->window))
        Sleep(10);
    watcher->thread.join();
    delete watcher;
}

} // namespace tarvel

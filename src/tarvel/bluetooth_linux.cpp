// Bluetooth through BlueZ: RFCOMM links, adapter presence and inquiry-based discovery.
#include <bluetooth/bluetooth.h>
#include <bluetooth/hci.h>
#include <bluetooth/hci_lib.h>
#include <bluetooth/rfcomm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "api_guard.h"
#include "bluetooth.h"
#include "connection.h"
#include "errors.h"
#include "link_ops.h"
#include "tarvel.h"

namespace tarvel {
namespace {

constexpr int inquiry_units = 8; // 8 x 1.28 s
constexpr int max_responses = 255;
constexpr int name_timeout_ms = 5000;

int32_t bt_open(const conn_params &p, link_state &l) {
    if (hci_get_route(nullptr) < 0)
        return COMM_ERR_UNSUPPORTED; // no adapter
    int fd = socket(AF_BLUETOOTH, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, BTPROTO_RFCOMM);
    if (fd < 0)
        return open_error(errno);
    if (p.bt_auth) {
        bt_security sec{};
        sec.level = BT_SECURITY_MEDIUM; // authenticated link: pairing goes through the agent
        setsockopt(fd, SOL_BLUETOOTH, BT_SECURITY, &sec, sizeof sec);
    }
    sockaddr_rc addr{};
    addr.rc_family = AF_BLUETOOTH;
    str2ba(p.bt_address.c_str(), &addr.rc_bdaddr);
    addr.rc_channel = static_cast<uint8_t>(p.bt_channel == 0 ? 1 : p.bt_channel);
    int32_t rc = COMM_OK;
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0)
        rc = errno == EINPROGRESS ? finish_connect(fd, p.timeout_ms) : open_error(errno);
    if (rc != COMM_OK) {
        ::close(fd);
        return rc;
    }
    l.fd = fd;
    return COMM_OK;
}

struct discovery {
    std::mutex mx;
    std::condition_variable cv;
    std::thread thread;
    bool done = true;
    bool cancel = false;
    int32_t found = 0;
    int32_t result = COMM_OK;
};

discovery &disc() {
    static discovery *d = new discovery;
    return *d;
}

void inquire(int dev_id, comm_bt_found_fn fn, uint32_t device_class, void *user) {
    mark_transport_thread();
    discovery &d = disc();
    int32_t result = COMM_OK;
    int sock = hci_open_dev(dev_id);
    inquiry_info *info = nullptr;
    int n = sock < 0 ? -1
                     : hci_inquiry(dev_id, inquiry_units, max_responses, nullptr, &info,
                                   IREQ_CACHE_FLUSH);
    if (n < 0)
        result = open_error(errno);
    for (int i = 0; i < n; ++i) {
        {
            std::lock_guard lk(d.mx);
            if (d.cancel)
                break;
        }
        const uint32_t cls = static_cast<uint32_t>(info[i].dev_class[2]) << 16 |
                             static_cast<uint32_t>(info[i].dev_class[1]) << 8 |
                             info[i].dev_class[0];
        if (device_class != 0 && cls != device_class)
            continue;
        char address[19] = {};
        char name[248] = {};
        ba2str(&info[i].bdaddr, address);
        if (hci_read_remote_name(sock, &info[i].bdaddr, sizeof name, name, name_timeout_ms) < 0)
            name[0] = '\0';
        fn(address, name, cls, user);
        std::lock_guard lk(d.mx);
        ++d.found;
    }
    bt_free(info);
    if (sock >= 0)
        hci_close_dev(sock);
    std::lock_guard lk(d.mx);
    d.result = result;
    d.done = true;
    d.cv.notify_all();
}

} // namespace

const link_ops bluetooth_link_ops = {"bluetooth", bt_open, fd_read, socket_write, fd_close};

void bt_discovery_stop() {
    discovery &d = disc();
    std::thread t;
    {
        std::lock_guard lk(d.mx);
        d.cancel = true;
        t.swap(d.thread);
    }
    if (t.joinable())
        t.join();
}

} // namespace tarvel

using namespace tarvel;

extern "C" {

TARVEL_API int32_t comm_bt_is_available(void) {
    return guarded([] { return hci_get_route(nullptr) >= 0 ? 1 : 0; });
}

TARVEL_API int32_t comm_bt_discover(comm_bt_found_fn fn, uint32_t device_class, void *user) {
    return guarded([&]() -> int32_t {
        if (!fn || device_class > 0xFFFFFF)
            return COMM_ERR_CONN_STR;
        discovery &d = disc();
        std::unique_lock lk(d.mx);
        if (!d.done)
            return COMM_ERR_BUSY;
        if (d.thread.joinable())
            d.thread.join(); // finished: joins at once
        const int dev_id = hci_get_route(nullptr);
        if (dev_id < 0)
            return COMM_ERR_UNSUPPORTED;
        d.done = false;
        d.cancel = false;
        d.found = 0;
        d.result = COMM_OK;
        try {
            d.thread = std::thread(inquire, dev_id, fn, device_class, user);
        } catch (...) {
            d.done = true;
            return COMM_ERR_NO_MEMORY;
        }
        return COMM_OK;
    });
}

TARVEL_API int32_t comm_bt_discover_cancel(void) {
    discovery &d = disc();
    std::lock_guard lk(d.mx);
    d.cancel = true; // an inquiry in progress runs out on its own; no more devices are reported
    return COMM_OK;
}

TARVEL_API int32_t comm_bt_discover_wait(int32_t timeout_ms, int32_t *found_count) {
    return guarded([&]() -> int32_t {
        discovery &d = disc();
        std::unique_lock lk(d.mx);
        if (d.thread.get_id() != std::this_thread::get_id())
            d.cv.wait_for(lk, std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms),
                          [&] { return d.done; });
        if (found_count)
            *found_count = d.found;
        return d.done ? d.result : COMM_ERR_TIMEOUT;
    });
}

} // extern "C"

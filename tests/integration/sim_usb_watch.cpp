// SPDX-License-Identifier: MIT
// A host program for the re-plug test, built on the transport library as vexmo is. Inside the
// simulator's testbed it lists the USB instruments, asks the first one for its serial number,
// waits for the library's USB watch to report it removed and then arrived under the same
// connection string, and asks again through a new connection. One line per step on stdout;
// exit 0 only when every step worked. The argument bounds the wait for the arrival (seconds,
// default 10).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "frame_reader.h"
#include "mxx_frame.h"
#include "tarvel.h"

namespace {

using namespace std::chrono_literals;

struct watch_log {
    std::mutex mx;
    std::condition_variable cv;
    std::vector<std::pair<int32_t, std::string>> events;

    static void fn(int32_t event, const char *conn, void *user) {
        auto *w = static_cast<watch_log *>(user);
        std::lock_guard lk(w->mx);
        w->events.emplace_back(event, conn);
        w->cv.notify_all();
    }
    // Waits for event about conn after the first `from` events; returns its position + 1, or 0.
    size_t wait(int32_t event, const std::string &conn, size_t from,
                std::chrono::seconds bound = 10s) {
        std::unique_lock lk(mx);
        size_t found = 0;
        cv.wait_for(lk, bound, [&] {
            for (size_t i = from; i < events.size() && !found; ++i)
                if (events[i].first == event && events[i].second == conn)
                    found = i + 1;
            return found != 0;
        });
        return found;
    }
};

struct link_data {
    std::mutex mx;
    std::condition_variable cv;
    vexsim::frame_reader reader;
    std::vector<vexsim::frame> frames;

    static int32_t proc(int32_t, int32_t event, const uint8_t *data, int32_t length, void *user) {
        auto *l = static_cast<link_data *>(user);
        if ((event & 0xFF) != COMM_EV_DATA || !data || length <= 0)
            return 0;
        std::lock_guard lk(l->mx);
        l->reader.feed(data, size_t(length));
        vexsim::frame f;
        while (l->reader.next(f))
            l->frames.push_back(f);
        l->cv.notify_all();
        return 0;
    }
};

// Opens conn, asks for the serial number and prints the answer; false when none came.
bool ask_serial(const std::string &conn) {
    link_data data;
    int32_t h = 0;
    int32_t rc = comm_connect(&h, conn.c_str(), link_data::proc, 4096, 1000, &data);
    if (rc != COMM_OK) {
        std::printf("connect %s: %s\n", conn.c_str(), comm_strerror(rc));
        return false;
    }
    uint8_t req[13];
    mxx::build_frame(req, 8007, nullptr, 0, 100, 0);
    std::string answer;
    if ((rc = comm_write(h, req, int32_t(sizeof req), 0, 1000)) != COMM_OK) {
        answer = std::string("write failed: ") + comm_strerror(rc);
    } else {
        std::unique_lock lk(data.mx);
        if (data.cv.wait_for(lk, 3s, [&] { return !data.frames.empty(); })) {
            const auto &p = data.frames[0].payload;
            answer = std::to_string(data.frames[0].code) + " " +
                     std::string(p.begin(), std::find(p.begin(), p.end(), 0));
        }
    }
    comm_disconnect(h);
    std::printf("answer %s %s\n", conn.c_str(), answer.empty() ? "none" : answer.c_str());
    return !answer.empty() && answer.rfind("9007 ", 0) == 0;
}

std::string first_usb() {
    std::vector<char> entries(4 * COMM_CONN_STRING_MAX, 0);
    int32_t count = 0;
    if (comm_list_devices_usb(0, entries.data(), 4, &count, "", "", 0x1781, 0x1781, 0x0c44,
                              0x0c4d) != COMM_OK ||
        count < 1)
        return "";
    return entries.data();
}

} // namespace

int main(int argc, char **argv) {
    const std::chrono::seconds arrival_bound(argc > 1 ? std::atoi(argv[1]) : 10);
    if (comm_init() != COMM_OK)
        return 1;
    watch_log log;
    bool ok = comm_usb_register(watch_log::fn, &log) == COMM_OK;
    std::string conn = ok ? first_usb() : "";
    std::printf("list %s\n", conn.empty() ? "none" : conn.c_str());
    ok = ok && !conn.empty() && ask_serial(conn);
    size_t removed = ok ? log.wait(COMM_USB_REMOVED, conn, 0) : 0;
    std::printf("removed %s\n", removed ? "yes" : "no");
    size_t arrived = removed ? log.wait(COMM_USB_ARRIVED, conn, removed, arrival_bound) : 0;
    std::printf("arrived %s\n", arrived ? "yes" : "no");
    ok = arrived && ask_serial(conn);
    // A plugged-in-again instrument is not unplugged again by the same rule.
    ok = ok && ask_serial(conn);
    std::fflush(stdout);
    comm_usb_deregister();
    comm_shut();
    return ok ? 0 : 1;
}

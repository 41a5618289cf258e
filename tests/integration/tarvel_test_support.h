// SPDX-License-Identifier: MIT
// Shared pieces of the transport tests: a pty the test drives as the instrument, an event
// recorder for connections, and bounded waits.
#ifndef TARVEL_TEST_SUPPORT_H
#define TARVEL_TEST_SUPPORT_H

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tarvel.h"

namespace tarvel_test {

using namespace std::chrono_literals;

constexpr auto bound = 10s; // upper bound of every wait; a passing test never reaches it

// A pty pair: the transport opens the slave by path, the test plays the instrument on the master.
struct pty {
    int master = -1;
    std::string slave;

    pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128] = {};
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
            ptsname_r(master, name, sizeof name) != 0)
            ADD_FAILURE() << "cannot open a pty";
        slave = name;
    }
    ~pty() { close_master(); }
    pty(const pty &) = delete;
    pty &operator=(const pty &) = delete;

    std::string conn_string(const char *settings = "115200,8,1,0,0") const {
        return "TTY:" + slave + ":" + settings;
    }
    void close_master() {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    void send(const std::string &bytes) const {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Reads until n bytes arrived or the bound passed.
    std::string receive(size_t n) const {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buf[256];
                ssize_t r = ::read(master, buf, std::min(sizeof buf, n - got.size()));
                if (r > 0)
                    got.append(buf, static_cast<size_t>(r));
            }
        }
        return got;
    }
};

struct event {
    int32_t handle;
    int32_t code;
    std::string data;
};

// Records every event of the connections it serves; react() may answer an event.
struct recorder {
    std::mutex mx;
    std::condition_variable cv;
    std::vector<event> events;
    using reaction =
        std::function<int32_t(int32_t handle, int32_t code, const uint8_t *data, int32_t length)>;
    reaction react_;

    // The reaction may be changed while the connection's thread delivers events.
    void react(reaction fn) {
        std::lock_guard lk(mx);
        react_ = std::move(fn);
    }

    static int32_t proc(int32_t handle, int32_t code, const uint8_t *data, int32_t length,
                        void *user) {
        auto *r = static_cast<recorder *>(user);
        reaction fn;
        {
            std::lock_guard lk(r->mx);
            fn = r->react_;
        }
        int32_t result = fn ? fn(handle, code, data, length) : 0;
        std::lock_guard lk(r->mx);
        r->events.push_back(
            {handle, code, data ? std::string(reinterpret_cast<const char *>(data), length) : ""});
        r->cv.notify_all();
        return result;
    }

    template <class P> bool wait_for(P pred) {
        std::unique_lock lk(mx);
        return cv.wait_for(lk, bound, [&] { return pred(events); });
    }
    bool wait_event(int32_t code, size_t count = 1) {
        return wait_for([&](const std::vector<event> &ev) { return count_of(ev, code) >= count; });
    }
    static size_t count_of(const std::vector<event> &ev, int32_t code) {
        size_t n = 0;
        for (const event &e : ev)
            n += e.code == code;
        return n;
    }
    std::vector<event> snapshot() {
        std::lock_guard lk(mx);
        return events;
    }
    static std::string data_of(const std::vector<event> &ev) {
        std::string all;
        for (const event &e : ev)
            if (e.code == COMM_EV_DATA)
                all += e.data;
        return all;
    }
    std::string data() { return data_of(snapshot()); }
    bool wait_data(const std::string &expected) {
        return wait_for([&](const std::vector<event> &ev) { return data_of(ev) == expected; });
    }
};

inline int32_t connect(recorder &r, const std::string &conn, int32_t &handle,
                       int32_t read_chunk = 4096, int32_t tick_ms = 200) {
    return comm_connect(&handle, conn.c_str(), recorder::proc, read_chunk, tick_ms, &r);
}

inline size_t count_entries(const char *dir) {
    size_t n = 0;
    if (DIR *d = opendir(dir)) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}
inline size_t open_fds() { return count_entries("/proc/self/fd"); }
inline size_t threads() { return count_entries("/proc/self/task"); }

// Each test starts and stops the transport; the recorders outlive the shutdown, which
// releases whatever a test left open.
class transport : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(comm_init(), COMM_OK); }
    void TearDown() override { EXPECT_EQ(comm_shut(), COMM_OK); }
    recorder &another_recorder() { return extra.emplace_back(); }

    recorder rec;
    std::deque<recorder> extra;
};

} // namespace tarvel_test

#endif

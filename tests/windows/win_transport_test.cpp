// SPDX-License-Identifier: MIT
// The Windows transport against Linux peers (tests/windows/echo_peer.py): TCP on 127.0.0.1 and
// a COM port that wine maps to a pty. Each peer echoes what it gets.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tarvel.h"

namespace {

using namespace std::chrono_literals;
constexpr auto bound = 20s; // upper bound of every wait; a passing test never reaches it

struct event {
    int32_t code;
    std::string data;
};

struct recorder {
    std::mutex mx;
    std::condition_variable cv;
    std::vector<event> events;

    static int32_t proc(int32_t, int32_t code, const uint8_t *data, int32_t length, void *user) {
        auto *r = static_cast<recorder *>(user);
        std::lock_guard lk(r->mx);
        r->events.push_back(
            {code, data ? std::string(reinterpret_cast<const char *>(data), length) : ""});
        r->cv.notify_all();
        return 0;
    }
    std::string data_locked() const {
        std::string all;
        for (const event &e : events)
            if (e.code == COMM_EV_DATA)
                all += e.data;
        return all;
    }
    // The received bytes equal expected within the bound; otherwise says where they differ.
    ::testing::AssertionResult wait_data(const std::string &expected) {
        std::unique_lock lk(mx);
        if (cv.wait_for(lk, bound, [&] { return data_locked() == expected; }))
            return ::testing::AssertionSuccess();
        const std::string got = data_locked();
        size_t i = 0;
        while (i < got.size() && i < expected.size() && got[i] == expected[i])
            ++i;
        auto byte = [](const std::string &s, size_t k) {
            return k < s.size() ? std::to_string(static_cast<unsigned char>(s[k])) : "none";
        };
        return ::testing::AssertionFailure() << "got " << got.size() << " of " << expected.size()
                                             << " bytes; first difference at " << i << ": "
                                             << byte(got, i) << " instead of " << byte(expected, i);
    }
    bool wait_event(int32_t code, size_t count = 1) {
        std::unique_lock lk(mx);
        return cv.wait_for(lk, bound, [&] {
            size_t n = 0;
            for (const event &e : events)
                n += e.code == code;
            return n >= count;
        });
    }
    std::vector<int32_t> codes() {
        std::lock_guard lk(mx);
        std::vector<int32_t> c;
        for (const event &e : events)
            if (c.empty() || c.back() != e.code || e.code == COMM_EV_LINK_UP)
                c.push_back(e.code); // runs of DATA and TICK folded
        return c;
    }
};

bool under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

std::string env(const char *name) {
    const char *v = std::getenv(name);
    return v ? v : "";
}

class link_test : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override {
        ASSERT_EQ(comm_init(), COMM_OK);
        conn_ = conn_string(GetParam());
        if (conn_.empty())
            GTEST_SKIP() << "no " << GetParam() << " peer given (VEXMO_WIN_TEST_TCP / _COM)";
    }
    void TearDown() override { comm_shut(); }

    static std::string conn_string(const std::string &kind) {
        if (kind == "tcp") {
            const std::string port = env("VEXMO_WIN_TEST_TCP");
            return port.empty() ? "" : "TCP:127.0.0.1:" + port + ",3000";
        }
        const std::string com = env("VEXMO_WIN_TEST_COM");
        return com.empty() ? "" : com + ":115200,8,1,0,0";
    }

    std::string conn_;
};

// Bytes go out and come back in order, across many reads and writes; silence brings ticks; a
// disconnect ends with RELEASED and frees the port for an immediate reopen.
TEST_P(link_test, echoes_in_order_ticks_when_idle_and_reopens_at_once) {
    recorder r;
    int32_t h = 0;
    ASSERT_EQ(comm_connect(&h, conn_.c_str(), recorder::proc, 4096, 100, &r), COMM_OK);
    ASSERT_TRUE(r.wait_event(COMM_EV_LINK_UP));

    std::string sent;
    for (int i = 0; i < 200; ++i) { // 200 writes of up to 300 bytes: many overlapped reads
        std::string chunk(static_cast<size_t>(1 + (i * 37) % 300), '\0');
        for (size_t k = 0; k < chunk.size(); ++k)
            chunk[k] = static_cast<char>((i * 131 + k * 7) & 0xFF);
        ASSERT_EQ(comm_write(h, chunk.data(), static_cast<int32_t>(chunk.size()), 0, 5000),
                  COMM_OK);
        sent += chunk;
    }
    ASSERT_TRUE(r.wait_data(sent));
    ASSERT_TRUE(r.wait_event(COMM_EV_TICK, 2)); // the tick period is 100 ms
    EXPECT_EQ(comm_get_state(h), COMM_STATE_UP);

    ASSERT_EQ(comm_disconnect(h), COMM_OK);
    ASSERT_TRUE(r.wait_event(COMM_EV_RELEASED));
    const std::vector<int32_t> codes = r.codes();
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(codes.front(), COMM_EV_LINK_UP);
    EXPECT_EQ(codes.back(), COMM_EV_RELEASED);
    for (int32_t c : codes)
        EXPECT_NE(c, COMM_EV_LINK_DOWN);

    recorder again;
    ASSERT_EQ(comm_connect(&h, conn_.c_str(), recorder::proc, 4096, 100, &again), COMM_OK);
    ASSERT_EQ(comm_write(h, "again", 5, 0, 5000), COMM_OK);
    EXPECT_TRUE(again.wait_data("again"));
    EXPECT_EQ(comm_shut(), COMM_OK); // waits for RELEASED: the recorder outlives its events
}

// A read chunk smaller than what arrives at once: nothing is lost or reordered.
TEST_P(link_test, small_read_chunks_lose_nothing) {
    recorder r;
    int32_t h = 0;
    ASSERT_EQ(comm_connect(&h, conn_.c_str(), recorder::proc, 7, 200, &r), COMM_OK);
    std::string sent;
    for (int i = 0; i < 4000; ++i)
        sent += static_cast<char>('a' + i % 26);
    ASSERT_EQ(comm_write(h, sent.data(), static_cast<int32_t>(sent.size()), 0, 5000), COMM_OK);
    EXPECT_TRUE(r.wait_data(sent));
    EXPECT_EQ(comm_shut(), COMM_OK);
    for (const event &e : r.events)
        EXPECT_LE(e.data.size(), 7u);
}

INSTANTIATE_TEST_SUITE_P(links, link_test, ::testing::Values("tcp", "com"));

// The peer's last words come before the link goes down; a write after that fails cleanly.
TEST(tcp_link, peer_close_delivers_the_last_bytes_then_link_down) {
    const std::string port = env("VEXMO_WIN_TEST_TCP");
    if (port.empty())
        GTEST_SKIP() << "no TCP peer given (VEXMO_WIN_TEST_TCP)";
    ASSERT_EQ(comm_init(), COMM_OK);
    recorder r;
    int32_t h = 0;
    const std::string conn = "TCP:127.0.0.1:" + port + ",3000";
    ASSERT_EQ(comm_connect(&h, conn.c_str(), recorder::proc, 4096, 200, &r), COMM_OK);
    ASSERT_EQ(comm_write(h, "BYE", 3, 0, 5000), COMM_OK);
    ASSERT_TRUE(r.wait_event(COMM_EV_LINK_DOWN));
    EXPECT_EQ(r.data_locked(), "bye");
    EXPECT_EQ(comm_get_state(h), COMM_STATE_DOWN);
    EXPECT_EQ(comm_write(h, "x", 1, 0, 1000), COMM_ERR_LINK_DOWN);
    EXPECT_EQ(comm_disconnect(h), COMM_OK);
    EXPECT_TRUE(r.wait_event(COMM_EV_RELEASED));
    EXPECT_EQ(comm_shut(), COMM_OK);
}

// Opening what is not there gives the error the host can act on, never a hang or a crash.
TEST(open_errors, name_the_cause) {
    ASSERT_EQ(comm_init(), COMM_OK);
    recorder r;
    int32_t h = 0;
    struct {
        const char *conn;
        int32_t expected;
    } cases[] = {
        {"COM199:115200,8,1,0,0", COMM_ERR_NO_DEVICE},
        {"TTY:C:\\windows\\win.ini:115200,8,1,0,0", COMM_ERR_NOT_A_PORT},
        {"TCP:127.0.0.1:1,2000", COMM_ERR_REFUSED}, // nothing listens on port 1
        {"TCP:no-such-host.invalid:5025,2000", COMM_ERR_NO_DEVICE},
        {"BT:00:11:22:33:44:55,1,1F00,0,1000", COMM_ERR_UNSUPPORTED},
        {"USBS:1-1/a", COMM_ERR_NO_DEVICE},
    };
    for (const auto &c : cases) {
        int32_t rc = comm_connect(&h, c.conn, recorder::proc, 4096, 200, &r);
        if (rc == COMM_ERR_UNSUPPORTED && std::string(c.conn).rfind("USB", 0) == 0)
            continue; // a build without the Windows USB listing
        EXPECT_EQ(rc, c.expected) << c.conn << ": " << comm_strerror(rc);
    }
    EXPECT_EQ(comm_bt_is_available(), 0);
    EXPECT_NE(std::string(comm_strerror(COMM_ERR_UNSUPPORTED)).find("Windows"), std::string::npos);
    std::lock_guard lk(r.mx);
    EXPECT_TRUE(r.events.empty()); // no event for a connection that never opened
    comm_shut();
}

// A second opener of a COM port is turned away while the first holds it.
TEST(com_link, second_open_is_refused_while_held) {
    const std::string com = env("VEXMO_WIN_TEST_COM");
    if (com.empty())
        GTEST_SKIP() << "no COM port given (VEXMO_WIN_TEST_COM)";
    if (under_wine())
        GTEST_SKIP() << "wine does not enforce exclusive opens of COM ports";
    ASSERT_EQ(comm_init(), COMM_OK);
    recorder r;
    int32_t h = 0, h2 = 0;
    const std::string conn = com + ":115200,8,1,0,0";
    ASSERT_EQ(comm_connect(&h, conn.c_str(), recorder::proc, 4096, 200, &r), COMM_OK);
    EXPECT_EQ(comm_connect(&h2, conn.c_str(), recorder::proc, 4096, 200, &r), COMM_ERR_BUSY);
    EXPECT_EQ(comm_disconnect(h), COMM_OK);
    EXPECT_EQ(comm_shut(), COMM_OK);
}

} // namespace

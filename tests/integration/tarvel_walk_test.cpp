// SPDX-License-Identifier: MIT
// The connection container: walks from several threads and from inside event procedures
// while connections open and close; handle order and uniqueness.
#include <atomic>
#include <memory>
#include <set>
#include <thread>

#include "tarvel_test_support.h"

using namespace tarvel_test;

namespace {

class walk : public transport {};

// One per connection, passed as its user pointer. The event procedure writes it while opener
// threads poll it, so the fields are atomic.
struct tracked {
    std::atomic<int32_t> handle{0};
    std::atomic<bool> released{false};
    std::atomic<int> ticks{0};
    std::atomic<int> own_missing_on_tick{0};
    std::atomic<int> yielded_after_release{0};
};

// Runs a full walk with an iterator of its own, so it can be called inside an event procedure
// while other threads walk.
bool walk_contains(int32_t handle) {
    uint32_t it;
    int32_t h;
    void *user;
    comm_data_cntr_init(&it);
    while (comm_get_data(&it, &h, &user))
        if (h == handle)
            return true;
    return false;
}

int32_t walking_proc(int32_t handle, int32_t code, const uint8_t *, int32_t, void *user) {
    auto *t = static_cast<tracked *>(user);
    if (code == COMM_EV_TICK) {
        ++t->ticks;
        if (!walk_contains(handle))
            ++t->own_missing_on_tick;
    } else if (code == COMM_EV_RELEASED) {
        // This walk comes before the flag is set: an opener that sees `released` moves on, so the
        // count must be final by then.
        if (walk_contains(handle))
            ++t->yielded_after_release;
        t->released = true;
    }
    return 0;
}

TEST_F(walk, WalksStaySoundWhileConnectionsComeAndGo) {
    constexpr int openers = 3, per_opener = 12, walkers = 3;
    // Filled before the first thread starts and not changed after, so known() can read it without
    // a lock; the pointers keep each address fixed.
    std::vector<std::unique_ptr<tracked>> all;
    for (int i = 0; i < openers * per_opener; ++i)
        all.push_back(std::make_unique<tracked>());
    auto known = [&](void *user) {
        for (auto &t : all)
            if (t.get() == user)
                return true;
        return false;
    };

    std::atomic<bool> done{false};
    std::atomic<int> bad_order{0}, bad_user{0}, walks{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < walkers; ++w)
        threads.emplace_back([&] {
            while (!done) {
                uint32_t it;
                int32_t h = 0, last = 0;
                void *user = nullptr;
                comm_data_cntr_init(&it);
                while (comm_get_data(&it, &h, &user)) {
                    // The iterator must equal the handle just yielded, and handles must rise from
                    // above 0: 1, 2, 4 passes, while 1, 4, 2 counts once.
                    if (h <= last || static_cast<uint32_t>(h) != it)
                        ++bad_order;
                    if (!known(user))
                        ++bad_user;
                    last = h;
                }
                ++walks;
            }
        });

    std::mutex handles_mx;
    std::set<int32_t> handles;
    std::atomic<int> failures{0};
    std::vector<std::thread> opening;
    for (int o = 0; o < openers; ++o)
        opening.emplace_back([&, o] {
            int32_t previous = 0;
            for (int i = 0; i < per_opener; ++i) {
                tracked &t = *all[static_cast<size_t>(o * per_opener + i)];
                pty p;
                int32_t h = 0;
                if (comm_connect(&h, p.conn_string().c_str(), walking_proc, 64, 2, &t) != COMM_OK) {
                    ++failures;
                    continue;
                }
                t.handle = h;
                // Checked per opener only: other threads may take handles in between, so 1, 4, 6
                // is a fine sequence here.
                if (h <= previous)
                    ++bad_order;
                previous = h;
                {
                    std::lock_guard lk(handles_mx);
                    handles.insert(h);
                }
                // Both waits below share this deadline. A wait that runs out does not hang the
                // test; the checks on ticks and `released` at the end fail instead.
                const auto deadline = std::chrono::steady_clock::now() + bound;
                while (t.ticks < 2 && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(1ms);
                comm_disconnect(h);
                // Waiting here keeps `p` alive until the release event has arrived or the deadline
                // has passed.
                while (!t.released && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(1ms);
            }
        });
    for (auto &t : opening)
        t.join();
    // Set only after the openers are joined, so the walkers keep walking through every open and
    // close.
    done = true;
    for (auto &t : threads)
        t.join();

    EXPECT_EQ(failures.load(), 0);
    // A set drops duplicates, so one handle given out twice would leave 35 instead of 36.
    EXPECT_EQ(handles.size(), static_cast<size_t>(openers * per_opener)) << "never reused";
    EXPECT_GT(*handles.begin(), 0);
    EXPECT_EQ(bad_order.load(), 0);
    EXPECT_EQ(bad_user.load(), 0);
    EXPECT_GT(walks.load(), 0);
    for (auto &t : all) {
        EXPECT_TRUE(t->released);
        EXPECT_GE(t->ticks.load(), 2);
        EXPECT_EQ(t->own_missing_on_tick.load(), 0);
        EXPECT_EQ(t->yielded_after_release.load(), 0);
    }
    uint32_t it;
    int32_t h;
    void *user;
    comm_data_cntr_init(&it);
    EXPECT_EQ(comm_get_data(&it, &h, &user), 0) << "every connection is gone";
    // A null iterator must end the walk at once with 0.
    EXPECT_EQ(comm_get_data(nullptr, &h, &user), 0);
}

} // namespace

// SPDX-License-Identifier: MIT
#include "registry.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "connection.h"
#include "tarvel.h"
#include "thread_annotations.h"

namespace tarvel::registry {
namespace {

struct state {
    // A leaf within the transport: under it only connection::request_close and
    // notify_unplugged, which post to an eventfd or event. Taken under the engine's locks and
    // the USB lock (doc/HACKING.md), never the other way round.
    checked_mutex mx;
    // Shared by every wait here, whatever the condition, hence notify_all and a fresh check after
    // each wake.
    std::condition_variable cv;
    bool running GUARDED_BY(mx) = false;
    bool shutting GUARDED_BY(mx) = false;
    // Raised by begin_connect, lowered by end_connect; shut goes no further until it is 0.
    int pending_connects GUARDED_BY(mx) = 0;
    // Counted apart from conns, because a connection leaves the map (remove) and its thread ends
    // (thread_done) in separate calls.
    int live_threads GUARDED_BY(mx) = 0;
    int32_t last_handle GUARDED_BY(mx) = 0;
    std::map<int32_t, std::shared_ptr<connection>> conns GUARDED_BY(mx);
    // Threads that reported their end but are not joined yet; the pointer keeps each connection
    // alive until then.
    std::vector<std::shared_ptr<connection>> finished GUARDED_BY(mx);
};

// Never destroyed: I/O threads may outlive static destruction when a host skips comm_shut.
state &st() {
    static state *s = new state;
    return *s;
}

// The character after the prefix must be a slash, so root /a/1-2 covers /a/1-2 and /a/1-2/x but
// not /a/1-20. An empty root covers nothing.
bool at_or_below(const std::string &path, const std::string &root) {
    return !root.empty() && path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

// Called on a list already swapped out of finished and without mx, so a slow join doesn't hold up
// other registry calls.
void join_all(std::vector<std::shared_ptr<connection>> &done) {
    for (auto &c : done)
        c->join();
    done.clear();
}

} // namespace

int32_t init() {
    state &s = st();
    checked_lock lk(s.mx);
    // The waits here loop on the condition: the analysis sees the lock held in a loop, not in
    // a predicate lambda.
    while (s.shutting)
        s.cv.wait(lk.native());
    s.running = true;
    return COMM_OK;
}

int32_t shut() {
    state &s = st();
    std::vector<std::shared_ptr<connection>> done;
    {
        checked_lock lk(s.mx);
        // A second caller only waits for the first to finish the work, so both return with the
        // threads joined.
        if (s.shutting) {
            while (s.shutting)
                s.cv.wait(lk.native());
            return COMM_OK;
        }
        // Closed before any wait: from here begin_connect and add refuse, so the counts and the
        // map can only drain.
        s.running = false;
        s.shutting = true;
        while (s.pending_connects != 0)
            s.cv.wait(lk.native());
        for (auto &[h, c] : s.conns)
            c->request_close();
        // Waiting releases mx, which lets remove and thread_done in to empty the map and bring the
        // count down.
        while (!s.conns.empty() || s.live_threads != 0)
            s.cv.wait(lk.native());
        done.swap(s.finished);
    }
    join_all(done);
    // Cleared only after the joins, so an init waiting above can't start anew while old threads
    // are still ending.
    checked_lock lk(s.mx);
    s.shutting = false;
    s.cv.notify_all();
    return COMM_OK;
}

// Only a call that gave COMM_OK is paired with end_connect; an extra end_connect would take the
// count below 0 and shut would wait on it.
int32_t begin_connect() {
    state &s = st();
    checked_lock lk(s.mx);
    if (!s.running)
        return COMM_ERR_NOT_INIT;
    ++s.pending_connects;
    return COMM_OK;
}

void end_connect() {
    state &s = st();
    checked_lock lk(s.mx);
    --s.pending_connects;
    s.cv.notify_all();
}

int32_t new_handle(int32_t &handle) {
    state &s = st();
    checked_lock lk(s.mx);
    // Stops at the largest handle rather than overflow or hand out a number twice. The first
    // handle is 1.
    if (s.last_handle == INT32_MAX)
        return COMM_ERR_NO_MEMORY;
    handle = ++s.last_handle;
    return COMM_OK;
}

bool add(const std::shared_ptr<connection> &c) {
    state &s = st();
    checked_lock lk(s.mx);
    // Checked again, since shut may have begun after begin_connect. Once this gives true, shut
    // waits for both remove and thread_done.
    if (!s.running)
        return false;
    s.conns.emplace(c->handle(), c);
    ++s.live_threads;
    return true;
}

void remove(int32_t handle) {
    state &s = st();
    checked_lock lk(s.mx);
    s.conns.erase(handle);
    s.cv.notify_all();
}

// The returned pointer keeps the connection alive even if it is removed right after the lookup.
std::shared_ptr<connection> find(int32_t handle) {
    state &s = st();
    checked_lock lk(s.mx);
    auto it = s.conns.find(handle);
    return it == s.conns.end() ? nullptr : it->second;
}

// The iterator is the last handle reported, 0 to start. With handles 1, 3 and 4, an iterator of 1
// gives 3 even if 1 has been removed meanwhile, so connections may close during the walk.
bool next(uint32_t &iterator, int32_t &handle, void *&user_data) {
    if (iterator >= static_cast<uint32_t>(INT32_MAX))
        return false;
    state &s = st();
    checked_lock lk(s.mx);
    auto it = s.conns.upper_bound(static_cast<int32_t>(iterator));
    if (it == s.conns.end())
        return false;
    handle = it->first;
    user_data = it->second->user_data();
    iterator = static_cast<uint32_t>(handle);
    return true;
}

// Runs on the ending thread, which can't join itself; it parks the connection for reap or shut.
void thread_done(std::shared_ptr<connection> c) {
    state &s = st();
    checked_lock lk(s.mx);
    s.finished.push_back(std::move(c));
    --s.live_threads;
    s.cv.notify_all();
}

void reap() {
    state &s = st();
    std::vector<std::shared_ptr<connection>> done;
    {
        checked_lock lk(s.mx);
        done.swap(s.finished);
    }
    join_all(done);
}

void unplugged(const std::string &syspath) {
    state &s = st();
    checked_lock lk(s.mx);
    for (auto &[h, c] : s.conns)
        if (at_or_below(c->usb_syspath(), syspath))
            c->notify_unplugged();
}

} // namespace tarvel::registry

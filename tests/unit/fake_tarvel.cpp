// SPDX-License-Identifier: MIT
#include "fake_tarvel.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>

#include "mxx_frame.h"

namespace fake {
namespace {

// What the fake keeps for an open handle. `signal_outcome` stays empty until an event procedure
// calls comm_signal_connected and returns; a later such event overwrites it.
struct Conn {
    comm_event_fn proc = nullptr;
    void *user = nullptr;
    std::optional<int32_t> signal_outcome;
};

// Three parallel slots, matched by index. A code of 0 marks a slot as unused, and a pending length
// of 0 means no answer is waiting in it.
struct Hook {
    uint32_t code[3] = {};
    void *buf[3] = {};
    int32_t cap[3] = {};
    int32_t pending[3] = {};
};

// Holds everything the fake remembers, so that reset() can clear it with one assignment. New state
// belongs here, or it would leak from one test into the next.
struct State {
    std::vector<Call> calls;
    // The transparent comparator lets result_of look up a string_view without building a string
    // first.
    std::map<std::string, int32_t, std::less<>> results;
    std::deque<int32_t> write_results;
    write_fn on_write;
    std::function<void(int32_t)> on_get_data;
    std::function<void(int32_t)> on_wait_connected;
    int writes = 0;
    int32_t next_handle = 1;
    std::map<int32_t, Conn> conns; // ordered: the walk yields ascending handles
    std::vector<std::pair<int32_t, void *>> extra;
    std::map<int32_t, Hook> hooks;
    std::vector<std::string> usb_entries;
    std::optional<int32_t> usb_count;
    // Set by comm_signal_connected while an event call is running for that handle.
    std::map<int32_t, bool> signal_in_event;
};

// Guards `st` and is not recursive. Event procedures and test callbacks call back into comm_* and
// fake functions, so they must run with it unlocked or the thread would block on itself.
std::mutex mu;
State st;

using Lock = std::unique_lock<std::mutex>;

const void *fp(auto f) { return reinterpret_cast<const void *>(f); }

// A std::string cannot be built from a null pointer, so null becomes "".
std::string text(const char *s) { return s ? std::string(s) : std::string(); }

Call &record(std::string name, std::vector<int64_t> ints = {}, std::vector<const void *> ptrs = {},
             std::vector<std::string> strs = {}) {
    st.calls.push_back(
        Call{std::move(name), std::move(ints), std::move(ptrs), std::move(strs), {}});
    return st.calls.back();
}

// The caller must hold the lock. A scripted value wins even when it is 0; the fallback applies
// only when none was set.
int32_t result_of(std::string_view name, int32_t fallback = 0) {
    auto it = st.results.find(name);
    return it == st.results.end() ? fallback : it->second;
}

// Both connects: the scripted result of `name`, else a new connection with the next handle.
int32_t open_conn(std::string_view name, int32_t *handle, comm_event_fn proc, void *user) {
    const int32_t r = result_of(name);
    if (r != 0)
        return r;
    const int32_t h = st.next_handle++;
    st.conns[h] = Conn{proc, user, std::nullopt};
    if (handle)
        *handle = h;
    return 0;
}

// The container as the walk sees it: open connections, then the extra entries.
std::vector<std::pair<int32_t, void *>> container() {
    std::vector<std::pair<int32_t, void *>> all;
    for (auto &[h, c] : st.conns)
        all.emplace_back(h, c.user);
    all.insert(all.end(), st.extra.begin(), st.extra.end());
    return all;
}

} // namespace

void reset() {
    Lock l(mu);
    st = State{};
}

const std::vector<Call> &calls() { return st.calls; }

std::vector<Call> calls_named(std::string_view name) {
    Lock l(mu);
    std::vector<Call> out;
    for (auto &c : st.calls)
        if (c.name == name)
            out.push_back(c);
    return out;
}

size_t count(std::string_view name) {
    Lock l(mu);
    return size_t(std::count_if(st.calls.begin(), st.calls.end(),
                                [&](const Call &c) { return c.name == name; }));
}

const Call &last(std::string_view name) {
    Lock l(mu);
    for (auto it = st.calls.rbegin(); it != st.calls.rend(); ++it)
        if (it->name == name)
            return *it;
    throw std::out_of_range("no call named " + std::string(name));
}

std::vector<std::string> names(std::initializer_list<std::string_view> only) {
    Lock l(mu);
    std::vector<std::string> out;
    for (auto &c : st.calls)
        if (only.size() == 0 || std::find(only.begin(), only.end(), c.name) != only.end())
            out.push_back(c.name);
    return out;
}

void set_result(std::string_view name, int32_t result) {
    Lock l(mu);
    st.results[std::string(name)] = result;
}

// Appends behind results that have not been used yet.
void queue_write_results(std::initializer_list<int32_t> results) {
    Lock l(mu);
    st.write_results.insert(st.write_results.end(), results.begin(), results.end());
}

void on_write(write_fn fn) {
    Lock l(mu);
    st.on_write = std::move(fn);
}

bool is_open(int32_t h) {
    Lock l(mu);
    return st.conns.count(h) != 0;
}

// Null means either that the handle is not open or that the connection was made with null user
// data.
void *user_data(int32_t h) {
    Lock l(mu);
    auto it = st.conns.find(h);
    return it == st.conns.end() ? nullptr : it->second.user;
}

comm_event_fn proc(int32_t h) {
    Lock l(mu);
    auto it = st.conns.find(h);
    return it == st.conns.end() ? nullptr : it->second.proc;
}

void on_get_data(std::function<void(int32_t h)> fn) {
    Lock l(mu);
    st.on_get_data = std::move(fn);
}

// These entries are independent of the connections: release() does not remove them, even for the
// same handle, and only reset() does.
void add_container_entry(int32_t h, void *user) {
    Lock l(mu);
    st.extra.emplace_back(h, user);
}

int32_t event(int32_t h, int32_t code, const uint8_t *data, int32_t len) {
    Lock l(mu);
    auto it = st.conns.find(h);
    if (it == st.conns.end())
        throw std::out_of_range("event for a handle that is not open");
    comm_event_fn p = it->second.proc;
    void *user = it->second.user;
    st.signal_in_event[h] = false;
    l.unlock();
    int32_t r = p(h, code, data, len, user);
    l.lock();
    if (st.signal_in_event[h]) {
        auto c = st.conns.find(h);
        if (c != st.conns.end())
            c->second.signal_outcome = r;
    }
    st.signal_in_event.erase(h);
    return r;
}

int32_t link_up(int32_t h) { return event(h, COMM_EV_LINK_UP); }
int32_t link_down(int32_t h) { return event(h, COMM_EV_LINK_DOWN); }
int32_t tick(int32_t h) { return event(h, COMM_EV_TICK); }

int32_t data(int32_t h, const std::vector<uint8_t> &bytes) {
    return event(h, COMM_EV_DATA, bytes.data(), int32_t(bytes.size()));
}

// `chunk` must be above 0 or the loop would not advance. Ten bytes with a chunk of 4 give events
// of 4, 4 and 2 bytes; empty input sends no event and returns 0, whereas data() would send one of
// length 0.
int32_t data_split(int32_t h, const std::vector<uint8_t> &bytes, size_t chunk) {
    int32_t r = 0;
    for (size_t i = 0; i < bytes.size(); i += chunk) {
        size_t n = std::min(chunk, bytes.size() - i);
        r = event(h, COMM_EV_DATA, bytes.data() + i, int32_t(n));
    }
    return r;
}

int32_t release(int32_t h) {
    Lock l(mu);
    auto it = st.conns.find(h);
    if (it == st.conns.end())
        throw std::out_of_range("release of a handle that is not open");
    Conn c = it->second;
    st.conns.erase(it);
    st.hooks.erase(h);
    l.unlock();
    return c.proc(h, COMM_EV_RELEASED, nullptr, 0, c.user);
}

// A handle that is not open also gives nullopt, so ask before releasing it.
std::optional<int32_t> signalled(int32_t h) {
    Lock l(mu);
    auto it = st.conns.find(h);
    return it == st.conns.end() ? std::nullopt : it->second.signal_outcome;
}

void on_wait_connected(std::function<void(int32_t h)> fn) {
    Lock l(mu);
    st.on_wait_connected = std::move(fn);
}

bool hooked(int32_t h) {
    Lock l(mu);
    return st.hooks.count(h) != 0;
}

// `count` can differ from the number of entries, to play a device list larger than the caller's
// buffer.
void set_usb_list(std::vector<std::string> entries, std::optional<int32_t> count) {
    Lock l(mu);
    st.usb_entries = std::move(entries);
    st.usb_count = count;
}

std::vector<uint8_t> make_frame(uint16_t code, const std::vector<uint8_t> &payload, uint16_t param,
                                uint8_t status) {
    std::vector<uint8_t> f(payload.size() + mxx::frame_overhead);
    mxx::build_frame(f.data(), code, payload.data(), uint16_t(payload.size()), param, status);
    return f;
}

} // namespace fake

using fake::fp;
using fake::open_conn;
using fake::record;
using fake::result_of;
using fake::st;
using fake::text;
using Lock = std::unique_lock<std::mutex>;

extern "C" {

int32_t comm_init(void) {
    Lock l(fake::mu);
    record("comm_init");
    return result_of("comm_init");
}

int32_t comm_shut(void) {
    Lock l(fake::mu);
    record("comm_shut");
    return result_of("comm_shut");
}

// Gives the same literal for every code; the code itself is found only in the recorded call.
const char *comm_strerror(int32_t code) {
    Lock l(fake::mu);
    record("comm_strerror", {code});
    return "fake transport error";
}

int32_t comm_connect(int32_t *handle, const char *conn_string, comm_event_fn proc,
                     int32_t read_chunk, int32_t tick_ms, void *user_data) {
    Lock l(fake::mu);
    record("comm_connect", {read_chunk, tick_ms}, {handle, conn_string, fp(proc), user_data},
           {text(conn_string)});
    return open_conn("comm_connect", handle, proc, user_data);
}

int32_t comm_connect_within(int32_t *handle, const char *conn_string, comm_event_fn proc,
                            int32_t read_chunk, int32_t tick_ms, void *user_data,
                            int32_t open_limit_ms) {
    Lock l(fake::mu);
    record("comm_connect_within", {read_chunk, tick_ms, open_limit_ms},
           {handle, conn_string, fp(proc), user_data}, {text(conn_string)});
    return open_conn("comm_connect_within", handle, proc, user_data);
}

// Only records the request. The connection stays open and in the walk until the test calls
// release(), which plays the transport finishing the close.
int32_t comm_disconnect(int32_t handle) {
    Lock l(fake::mu);
    record("comm_disconnect", {handle});
    return result_of("comm_disconnect");
}

int32_t comm_get_state(int32_t handle) {
    Lock l(fake::mu);
    record("comm_get_state", {handle});
    return result_of("comm_get_state");
}

int32_t comm_get_link_info(int32_t handle, comm_link_info *info) {
    Lock l(fake::mu);
    record("comm_get_link_info", {handle}, {info});
    return result_of("comm_get_link_info");
}

int32_t comm_describe_link(const char *conn_string, comm_link_info *info) {
    Lock l(fake::mu);
    record("comm_describe_link", {}, {conn_string, info}, {text(conn_string)});
    return result_of("comm_describe_link");
}

int32_t comm_write(int32_t handle, const void *bytes, int32_t length, int32_t flags,
                   int32_t timeout_ms) {
    Lock l(fake::mu);
    auto &c = record("comm_write", {handle, length, flags, timeout_ms}, {bytes});
    if (bytes && length > 0) {
        auto p = static_cast<const uint8_t *>(bytes);
        c.bytes.assign(p, p + length);
    }
    std::vector<uint8_t> frame = c.bytes;
    int n = ++st.writes;
    int32_t r;
    if (!st.write_results.empty()) {
        r = st.write_results.front();
        st.write_results.pop_front();
    } else {
        r = result_of("comm_write");
    }
    fake::write_fn fn = st.on_write;
    l.unlock();
    if (r == 0 && fn)
        fn(handle, frame, n);
    return r;
}

int32_t comm_signal_connected(int32_t handle) {
    Lock l(fake::mu);
    record("comm_signal_connected", {handle});
    auto it = st.signal_in_event.find(handle);
    if (it != st.signal_in_event.end())
        it->second = true;
    return result_of("comm_signal_connected");
}

int32_t comm_wait_connected(int32_t handle, int32_t timeout_ms) {
    Lock l(fake::mu);
    record("comm_wait_connected", {handle, timeout_ms});
    if (auto hook = st.on_wait_connected) {
        l.unlock();
        hook(handle);
        l.lock();
    }
    auto scripted = st.results.find(std::string_view("comm_wait_connected"));
    if (scripted != st.results.end())
        return scripted->second;
    auto it = st.conns.find(handle);
    bool ok = it != st.conns.end() && it->second.signal_outcome == 0;
    return ok ? 0 : COMM_ERR_TIMEOUT;
}

void comm_data_cntr_init(uint32_t *iterator) {
    Lock l(fake::mu);
    record("comm_data_cntr_init", {}, {iterator});
    *iterator = 0;
}

// The fake's iterator is the index of the next entry of the container list.
int32_t comm_get_data(uint32_t *iterator, int32_t *handle, void **user_data) {
    Lock l(fake::mu);
    record("comm_get_data", {}, {iterator, handle, user_data});
    auto all = fake::container();
    if (*iterator >= all.size())
        return 0;
    *handle = all[*iterator].first;
    *user_data = all[*iterator].second;
    ++*iterator;
    auto hook = st.on_get_data;
    l.unlock();
    if (hook)
        hook(*handle);
    return 1;
}

int32_t comm_hook_response(int32_t handle, uint32_t code1, void *buf1, int32_t cap1, uint32_t code2,
                           void *buf2, int32_t cap2, uint32_t code3, void *buf3, int32_t cap3) {
    Lock l(fake::mu);
    record("comm_hook_response", {handle, code1, cap1, code2, cap2, code3, cap3},
           {buf1, buf2, buf3});
    st.hooks[handle] =
        fake::Hook{{code1, code2, code3}, {buf1, buf2, buf3}, {cap1, cap2, cap3}, {}};
    return result_of("comm_hook_response");
}

int32_t comm_unhook_response(int32_t handle) {
    Lock l(fake::mu);
    record("comm_unhook_response", {handle});
    // Later frames are no longer copied, and lengths not yet collected are lost.
    st.hooks.erase(handle);
    return result_of("comm_unhook_response");
}

int32_t comm_fill_rsp_buff(int32_t handle, uint32_t code, const void *frame, int32_t length) {
    Lock l(fake::mu);
    auto &c = record("comm_fill_rsp_buff", {handle, code, length}, {frame});
    if (frame && length > 0) {
        auto p = static_cast<const uint8_t *>(frame);
        c.bytes.assign(p, p + length);
    }
    auto it = st.hooks.find(handle);
    if (it != st.hooks.end()) {
        auto &hk = it->second;
        for (int i = 0; i < 3; ++i) {
            // A slot that is too small is passed over, not an error: with the same code in slots
            // of 10 and 64 bytes, a 40-byte frame goes to the second.
            if (hk.code[i] == 0 || hk.code[i] != code || length > hk.cap[i] || !hk.buf[i])
                continue;
            std::memcpy(hk.buf[i], frame, size_t(length));
            // A second frame for the same slot overwrites the first if no wait came between them.
            hk.pending[i] = length;
            // One frame fills one slot at most, even if its code is registered twice.
            break;
        }
    }
    // Does not tell whether a slot took the frame; that shows only in the next comm_wait_response.
    return result_of("comm_fill_rsp_buff");
}

int32_t comm_wait_response(int32_t handle, int32_t *len1, int32_t *len2, int32_t *len3,
                           int32_t timeout_ms) {
    Lock l(fake::mu);
    record("comm_wait_response", {handle, timeout_ms}, {len1, len2, len3});
    int32_t got[3] = {};
    auto it = st.hooks.find(handle);
    if (it != st.hooks.end())
        for (int i = 0; i < 3; ++i)
            std::swap(got[i], it->second.pending[i]);
    if (len1)
        *len1 = got[0];
    if (len2)
        *len2 = got[1];
    if (len3)
        *len3 = got[2];
    bool any = got[0] || got[1] || got[2];
    return result_of("comm_wait_response", any ? 0 : COMM_ERR_TIMEOUT);
}

int32_t comm_list_devices_usb(int32_t flags, char *entries, int32_t max_entries, int32_t *count,
                              const char *manufacturer, const char *product, uint16_t vid_min,
                              uint16_t vid_max, uint16_t pid_min, uint16_t pid_max) {
    Lock l(fake::mu);
    record("comm_list_devices_usb", {flags, max_entries, vid_min, vid_max, pid_min, pid_max},
           {entries, count, manufacturer, product}, {text(manufacturer), text(product)});
    int32_t written = 0;
    for (const auto &e : st.usb_entries) {
        if (!entries || written >= max_entries)
            break;
        char *dst = entries + size_t(written) * COMM_CONN_STRING_MAX;
        size_t n = std::min(e.size(), size_t(COMM_CONN_STRING_MAX));
        std::memcpy(dst, e.data(), n);
        if (n < COMM_CONN_STRING_MAX)
            dst[n] = '\0';
        ++written;
    }
    if (count)
        *count = st.usb_count.value_or(written);
    return result_of("comm_list_devices_usb");
}

// The callback is only recorded and never called here; a test can check the pointer through
// `ptrs`.
int32_t comm_usb_register(comm_usb_event_fn fn, void *user) {
    Lock l(fake::mu);
    record("comm_usb_register", {}, {fp(fn), user});
    return result_of("comm_usb_register");
}

int32_t comm_usb_deregister(void) {
    Lock l(fake::mu);
    record("comm_usb_deregister");
    return result_of("comm_usb_deregister");
}

// Like the other comm_make_conn_string_* functions here, records its arguments and leaves `out`
// untouched, so a caller must not expect a string in it even when the result is 0.
int32_t comm_make_conn_string_usb(char *out, const char *text_in, int32_t index, uint16_t vid,
                                  uint16_t pid) {
    Lock l(fake::mu);
    record("comm_make_conn_string_usb", {index, vid, pid}, {out, text_in}, {text(text_in)});
    return result_of("comm_make_conn_string_usb");
}

int32_t comm_make_conn_string_serial(char *out, uint32_t port, int32_t baud, int32_t data_bits,
                                     int32_t stop_bits, int32_t parity, int32_t flow) {
    Lock l(fake::mu);
    record("comm_make_conn_string_serial", {port, baud, data_bits, stop_bits, parity, flow}, {out});
    return result_of("comm_make_conn_string_serial");
}

int32_t comm_make_conn_string_serial_path(char *out, const char *path, int32_t baud,
                                          int32_t data_bits, int32_t stop_bits, int32_t parity,
                                          int32_t flow) {
    Lock l(fake::mu);
    record("comm_make_conn_string_serial_path", {baud, data_bits, stop_bits, parity, flow},
           {out, path}, {text(path)});
    return result_of("comm_make_conn_string_serial_path");
}

int32_t comm_make_conn_string_bt(char *out, const char *address, int32_t channel,
                                 uint32_t device_class, int32_t auth, const char *pin,
                                 int32_t pairing_timeout_ms) {
    Lock l(fake::mu);
    record("comm_make_conn_string_bt", {channel, device_class, auth, pairing_timeout_ms},
           {out, address, pin}, {text(address), text(pin)});
    return result_of("comm_make_conn_string_bt");
}

int32_t comm_make_conn_string_net(char *out, const char *host, uint32_t port,
                                  int32_t connect_timeout_ms) {
    Lock l(fake::mu);
    record("comm_make_conn_string_net", {port, connect_timeout_ms}, {out, host}, {text(host)});
    return result_of("comm_make_conn_string_net");
}

int32_t comm_bt_is_available(void) {
    Lock l(fake::mu);
    record("comm_bt_is_available");
    return result_of("comm_bt_is_available");
}

// Finds nothing by itself: `fn` is recorded but not called, whatever the result.
int32_t comm_bt_discover(comm_bt_found_fn fn, uint32_t device_class, void *user) {
    Lock l(fake::mu);
    record("comm_bt_discover", {device_class}, {fp(fn), user});
    return result_of("comm_bt_discover");
}

int32_t comm_bt_discover_cancel(void) {
    Lock l(fake::mu);
    record("comm_bt_discover_cancel");
    return result_of("comm_bt_discover_cancel");
}

// Returns at once and leaves `*found_count` as the caller set it.
int32_t comm_bt_discover_wait(int32_t timeout_ms, int32_t *found_count) {
    Lock l(fake::mu);
    record("comm_bt_discover_wait", {timeout_ms}, {found_count});
    return result_of("comm_bt_discover_wait");
}

} // extern "C"

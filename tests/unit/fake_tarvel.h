// SPDX-License-Identifier: MIT
// Fake transport for the engine's unit tests: implements every comm_* function of tarvel.h,
// records each call with its arguments, and lets a test inject events and script answers.
//
// Recording: each comm_* call becomes one Call, in call order. Its integer arguments go to
// `ints`, its pointer arguments (buffers, strings, callbacks, out pointers) to `ptrs`, the text
// of its string arguments to `strs` ("" for a null string), each in argument order. comm_write
// and comm_fill_rsp_buff also keep a copy of their bytes in `bytes`.
//
// Nothing here blocks: comm_wait_response and comm_wait_connected answer at once from what was
// injected before. The instrument is scripted with on_write, which runs inside comm_write and
// typically answers by feeding bytes through the real event procedure with data().
#ifndef FAKE_TARVEL_H
#define FAKE_TARVEL_H

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarvel.h"

namespace fake {

struct Call {
    std::string name;
    std::vector<int64_t> ints;
    std::vector<const void *> ptrs;
    std::vector<std::string> strs;
    std::vector<uint8_t> bytes;
};

// Forgets every call, connection, container entry, hook, scripted result and callback.
// Handles start again at 1.
void reset();

const std::vector<Call> &calls();
std::vector<Call> calls_named(std::string_view name);
size_t count(std::string_view name);
// The last call of that name; throws std::out_of_range when there is none (fails the test).
const Call &last(std::string_view name);
// Names of all calls in order, optionally only those in `only`.
std::vector<std::string> names(std::initializer_list<std::string_view> only = {});

// Result of a comm_* function, by name. Defaults: 0 for every function, except
// comm_wait_connected and comm_wait_response (see below) and comm_bt_is_available (0).
void set_result(std::string_view name, int32_t result);

// comm_write results consumed one per write in order; when the queue is empty the write returns
// the set_result value (default 0).
void queue_write_results(std::initializer_list<int32_t> results);

// Called inside each comm_write whose result is 0, with the frame written and n, the 1-based
// number of that comm_write call since reset().
using write_fn = std::function<void(int32_t h, const std::vector<uint8_t> &frame, int n)>;
void on_write(write_fn fn);

// ---- Connections -------------------------------------------------------------------------
// comm_connect and comm_connect_within (results set_result("comm_connect") and
// set_result("comm_connect_within"), default 0) assign handles 1, 2, 3, ... on success and store
// the event procedure and user data; they fire no event by themselves.

bool is_open(int32_t h);
void *user_data(int32_t h);
comm_event_fn proc(int32_t h);

// Extra container entries, yielded after the open connections in the order added; the same
// handle may appear several times. The walk yields open connections in ascending handle order.
void add_container_entry(int32_t h, void *user);

// Called inside comm_get_data after it yields an entry, outside the fake's lock, with that
// entry's handle: lets a test act at the moment a walk holds a context.
void on_get_data(std::function<void(int32_t h)> fn);

// ---- Event injection: each calls the stored event procedure and returns its result ---------
int32_t event(int32_t h, int32_t code, const uint8_t *data = nullptr, int32_t len = 0);
int32_t link_up(int32_t h);
int32_t link_down(int32_t h);
int32_t tick(int32_t h);
int32_t data(int32_t h, const std::vector<uint8_t> &bytes);
// One DATA event per `chunk` bytes (the last may be shorter); returns the last result.
int32_t data_split(int32_t h, const std::vector<uint8_t> &bytes, size_t chunk);
// Removes the connection from the container, then sends COMM_EV_RELEASED.
int32_t release(int32_t h);

// comm_wait_connected: set_result("comm_wait_connected") wins when set; otherwise 0 when
// comm_signal_connected(h) was called during an event whose procedure returned 0, else
// COMM_ERR_TIMEOUT. signalled() tells the last outcome: nullopt (never), 0 or -1.
std::optional<int32_t> signalled(int32_t h);
// Called inside comm_wait_connected before it answers, outside the fake's lock: lets a test play
// the transport's thread while a caller waits for the identification.
void on_wait_connected(std::function<void(int32_t h)> fn);

// ---- Answer buffers ------------------------------------------------------------------------
// comm_hook_response stores the three (code, buffer, capacity) of a handle; comm_fill_rsp_buff
// copies a frame whose code is registered and whose length fits, and remembers its length for
// the next comm_wait_response, which writes the three lengths, forgets them and returns 0 when
// any is set, else COMM_ERR_TIMEOUT (unless set_result("comm_wait_response") is used).
bool hooked(int32_t h);

// ---- USB list ------------------------------------------------------------------------------
// comm_list_devices_usb writes these entries (bytes, at most 128 each; a shorter one gets a NUL
// behind it) into the caller's buffer, no more than its number of entries, and reports `count`
// when given, else the number written.
void set_usb_list(std::vector<std::string> entries, std::optional<int32_t> count = std::nullopt);

// ---- Frames --------------------------------------------------------------------------------
std::vector<uint8_t> make_frame(uint16_t code, const std::vector<uint8_t> &payload = {},
                                uint16_t param = 0, uint8_t status = 0);

} // namespace fake

#endif

// SPDX-License-Identifier: MIT
// The C interface for connections: life of the transport, connect, write, identification,
// the container walk and the answer buffers.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

#include "api_guard.h"
#include "bluetooth.h"
#include "conn_string.h"
#include "connection.h"
#include "link_ops.h"
#include "registry.h"
#include "tarvel.h"
#include "usb.h"

using namespace tarvel;

namespace {

// Large enough for any sensible read, small enough that a wrong value cannot exhaust memory.
constexpr int32_t max_read_chunk = 1 << 20;

// A serial port's speed is the string's; the others name none.
int32_t link_baud(const conn_params &p) { return p.kind == link_kind::serial ? p.serial.baud : 0; }

int32_t link_kind_code(link_kind k) {
    switch (k) {
    case link_kind::usb:
        return COMM_LINK_USB;
    case link_kind::serial:
        return COMM_LINK_SERIAL;
    case link_kind::tcp:
        return COMM_LINK_TCP;
    case link_kind::bluetooth:
        return COMM_LINK_BLUETOOTH;
    }
    return COMM_LINK_SERIAL;
}

// Fills the members this version knows; the caller's size was checked to hold them.
void fill_link_info(link_kind kind, int32_t baud, const std::string &device, comm_link_info *info) {
    info->kind = link_kind_code(kind);
    info->baud = baud;
    const size_t n = std::min(device.size(), sizeof info->device - 1);
    std::memcpy(info->device, device.data(), n);
    info->device[n] = '\0';
}

bool link_info_fits(const comm_link_info *info) {
    return info && info->size >= int32_t(sizeof(comm_link_info));
}

int32_t connect_link(int32_t *handle, const conn_params &params, comm_event_fn proc,
                     int32_t read_chunk, int32_t tick_ms, void *user_data) {
    const link_ops &ops = link_ops_for(params.kind);
    link_state l;
    int32_t rc = ops.open(params, l);
    if (rc != COMM_OK)
        return rc;
    l.kind = params.kind;
    l.baud = link_baud(params);
    int32_t h = 0;
    rc = registry::new_handle(h);
    if (rc != COMM_OK) {
        ops.close(l);
        return rc;
    }
    std::shared_ptr<connection> c;
    try {
        c = std::make_shared<connection>(h, ops, l, proc, user_data, read_chunk, tick_ms);
    } catch (...) {
        ops.close(l);
        return COMM_ERR_NO_MEMORY;
    }
    try {
        c->start();
    } catch (...) {
        return COMM_ERR_NO_MEMORY; // the connection closes its link as it goes
    }
    if (!registry::add(c)) {
        c->abandon_and_join(); // shutting down: no event may follow
        return COMM_ERR_NOT_INIT;
    }
    *handle = h;
    c->go();
    return COMM_OK;
}

} // namespace

extern "C" {

TARVEL_API int32_t comm_init(void) {
    return guarded([] { return registry::init(); });
}

TARVEL_API int32_t comm_shut(void) {
    return guarded([]() -> int32_t {
        if (on_transport_thread())
            return COMM_ERR_BUSY; // it would wait for the very thread it runs on
        usb_watch_stop();
        bt_discovery_stop();
        int32_t rc = registry::shut();
        bt_forget_pins();
        return rc;
    });
}

TARVEL_API int32_t comm_connect(int32_t *handle, const char *conn_string, comm_event_fn proc,
                                int32_t read_chunk, int32_t tick_ms, void *user_data) {
    return comm_connect_within(handle, conn_string, proc, read_chunk, tick_ms, user_data, 0);
}

TARVEL_API int32_t comm_connect_within(int32_t *handle, const char *conn_string, comm_event_fn proc,
                                       int32_t read_chunk, int32_t tick_ms, void *user_data,
                                       int32_t open_limit_ms) {
    return guarded([&]() -> int32_t {
        if (!handle || !proc || read_chunk <= 0 || read_chunk > max_read_chunk || tick_ms <= 0)
            return COMM_ERR_CONN_STR;
        conn_params params;
        int32_t rc = parse_conn_string(conn_string, params);
        if (rc != COMM_OK)
            return rc;
        if (open_limit_ms > 0 && (params.timeout_ms <= 0 || params.timeout_ms > open_limit_ms))
            params.timeout_ms = open_limit_ms;
        rc = registry::begin_connect();
        if (rc != COMM_OK)
            return rc;
        rc = connect_link(handle, params, proc, read_chunk, tick_ms, user_data);
        registry::end_connect();
        registry::reap();
        return rc;
    });
}

// request_close() only sets the stop flag and wakes the I/O thread, which does the closing. From
// inside an event procedure this returns before the link is closed; the thread finishes the
// release once the procedure has returned.
TARVEL_API int32_t comm_disconnect(int32_t handle) {
    return guarded([&]() -> int32_t {
        auto c = registry::find(handle);
        if (!c)
            return COMM_ERR_HANDLE;
        c->request_close();
        // A transport thread could be waiting for itself, or for an I/O thread that waits on it.
        if (!on_transport_thread())
            c->wait_closed(); // the port is free again: an immediate reconnect finds it unlocked
        registry::reap();
        return COMM_OK;
    });
}

// An unknown handle gives a state value, COMM_STATE_UNKNOWN, and not an error code.
TARVEL_API int32_t comm_get_state(int32_t handle) {
    return guarded([&]() -> int32_t {
        auto c = registry::find(handle);
        return c ? c->state() : COMM_STATE_UNKNOWN;
    });
}

TARVEL_API int32_t comm_get_link_info(int32_t handle, comm_link_info *info) {
    return guarded([&]() -> int32_t {
        if (!link_info_fits(info))
            return COMM_ERR_CONN_STR;
        auto c = registry::find(handle);
        if (!c)
            return COMM_ERR_HANDLE;
        fill_link_info(c->kind(), c->baud(), c->device(), info);
        return COMM_OK;
    });
}

TARVEL_API int32_t comm_describe_link(const char *conn_string, comm_link_info *info) {
    return guarded([&]() -> int32_t {
        if (!link_info_fits(info) || !conn_string)
            return COMM_ERR_CONN_STR;
        conn_params p;
        if (int32_t rc = parse_conn_string(conn_string, p); rc != COMM_OK)
            return rc;
        std::string device;
        if (p.kind == link_kind::serial)
            device = serial_device_path(p);
        else if (p.kind == link_kind::usb)
            usb_device_node(p, device); // none attached, or no listing: no device
        fill_link_info(p.kind, link_baud(p), device, info);
        return COMM_OK;
    });
}

TARVEL_API int32_t comm_write(int32_t handle, const void *bytes, int32_t length, int32_t /*flags*/,
                              int32_t timeout_ms) {
    return guarded([&]() -> int32_t {
        if (length < 0 || (!bytes && length > 0))
            return COMM_ERR_CONN_STR;
        auto c = registry::find(handle);
        if (!c)
            return COMM_ERR_HANDLE;
        return c->write(bytes, length, timeout_ms);
    });
}

// Called inside this connection's own event procedure, the signal is only noted and counts if the
// procedure then returns 0. From elsewhere it takes effect at once, but only while identification
// is still pending.
TARVEL_API int32_t comm_signal_connected(int32_t handle) {
    return guarded([&]() -> int32_t {
        auto c = registry::find(handle);
        return c ? c->signal_connected() : COMM_ERR_HANDLE;
    });
}

// On the connection's own I/O thread this does not block: it reports the present state, which is
// COMM_ERR_TIMEOUT while identification is pending. A negative time-out counts as 0.
TARVEL_API int32_t comm_wait_connected(int32_t handle, int32_t timeout_ms) {
    return guarded([&]() -> int32_t {
        auto c = registry::find(handle);
        return c ? c->wait_connected(timeout_ms) : COMM_ERR_HANDLE;
    });
}

TARVEL_API void comm_data_cntr_init(uint32_t *iterator) {
    if (iterator)
        *iterator = 0;
}

// Returns 1 for each connection yielded and 0 at the end. The iterator carries the position
// between calls, so it must be zeroed with comm_data_cntr_init before a walk.
TARVEL_API int32_t comm_get_data(uint32_t *iterator, int32_t *handle, void **user_data) {
    return guarded([&]() -> int32_t {
        if (!iterator)
            return 0;
        // Locals take the results so that either output pointer may be null.
        int32_t h = 0;
        void *u = nullptr;
        if (!registry::next(*iterator, h, u))
            return 0;
        if (handle)
            *handle = h;
        if (user_data)
            *user_data = u;
        return 1;
    });
}

TARVEL_API int32_t comm_hook_response(int32_t handle, uint32_t code1, void *buf1, int32_t cap1,
                                      uint32_t code2, void *buf2, int32_t cap2, uint32_t code3,
                                      void *buf3, int32_t cap3) {
    return guarded([&]() -> int32_t {
        auto c = registry::find(handle);
        if (!c)
            return COMM_ERR_HANDLE;
        // The order of the three requests matters: comm_wait_response reports its lengths by the
        // same positions.
        const slot_request req[3] = {{code1, buf1, cap1}, {code2, buf2, cap2}, {code3, buf3, cap3}};
        return c->responses().hook(req);
    });
}

TARVEL_API int32_t comm_unhook_response(int32_t handle) {
    return guarded([&]() -> int32_t {
        auto c = registry::find(handle);
        return c ? c->responses().unhook() : COMM_ERR_HANDLE;
    });
}

TARVEL_API int32_t comm_fill_rsp_buff(int32_t handle, uint32_t code, const void *frame,
                                      int32_t length) {
    return guarded([&]() -> int32_t {
        auto c = registry::find(handle);
        return c ? c->responses().fill(code, frame, length, c->in_event_call()) : COMM_ERR_HANDLE;
    });
}

TARVEL_API int32_t comm_wait_response(int32_t handle, int32_t *len1, int32_t *len2, int32_t *len3,
                                      int32_t timeout_ms) {
    return guarded([&]() -> int32_t {
        int32_t lengths[3] = {0, 0, 0};
        int32_t rc = COMM_ERR_HANDLE;
        if (auto c = registry::find(handle)) {
            auto deadline = std::chrono::steady_clock::now() +
                            std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
            rc = c->responses().wait(lengths, deadline, !c->is_own_thread());
        }
        if (len1)
            *len1 = lengths[0];
        if (len2)
            *len2 = lengths[1];
        if (len3)
            *len3 = lengths[2];
        return rc;
    });
}

} // extern "C"

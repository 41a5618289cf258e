// SPDX-License-Identifier: MIT
// Builds without Bluetooth (-DVEXMO_BLUETOOTH=OFF, or no sd-bus): Bluetooth is reported as
// unavailable.
#include "api_guard.h"
#include "bluetooth.h"
#include "link_ops.h"
#include "tarvel.h"

namespace tarvel {
namespace {

int32_t bt_open(const conn_params &, link_state &) { return COMM_ERR_UNSUPPORTED; }

} // namespace

const link_ops bluetooth_link_ops = {"bluetooth", bt_open, fd_read, socket_write, fd_close};

void bt_discovery_stop() {}

} // namespace tarvel

extern "C" {

TARVEL_API int32_t comm_bt_is_available(void) { return 0; }

TARVEL_API int32_t comm_bt_discover(comm_bt_found_fn, uint32_t, void *) {
    return COMM_ERR_UNSUPPORTED;
}

TARVEL_API int32_t comm_bt_discover_cancel(void) { return COMM_OK; }

TARVEL_API int32_t comm_bt_discover_wait(int32_t, int32_t *found_count) {
    if (found_count)
        *found_count = 0;
    return COMM_ERR_UNSUPPORTED;
}

} // extern "C"

// SPDX-License-Identifier: MIT
// Builds without Bluetooth (-DVEXMO_BLUETOOTH=OFF, no sd-bus, or Windows): Bluetooth is reported
// as unavailable.
#include "api_guard.h"
#include "bluetooth.h"
#include "link_ops.h"
#include "tarvel.h"

namespace tarvel {
namespace {

// No link is ever opened, so the other operations only keep the table complete.
int32_t bt_open(const conn_params &, link_state &) { return COMM_ERR_UNSUPPORTED; }
int32_t bt_read(link_state &, uint8_t *, int32_t) { return COMM_ERR_LINK_DOWN; }
int32_t bt_write(link_state &, const uint8_t *, int32_t) { return COMM_ERR_LINK_DOWN; }
void bt_close(link_state &) {}
int32_t bt_wait_writable(link_state &, os_signal, int32_t) { return COMM_ERR_LINK_DOWN; }

} // namespace

const link_ops bluetooth_link_ops = {"bluetooth", bt_open,  bt_read,
                                     bt_write,    bt_close, bt_wait_writable};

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

// SPDX-License-Identifier: MIT
#include "link_ops.h"

namespace tarvel {

// A kind outside the four named ones gets the serial table, so the reference returned always has a
// table behind it.
const link_ops &link_ops_for(link_kind kind) {
    switch (kind) {
    case link_kind::usb:
        return usb_link_ops;
    case link_kind::tcp:
        return tcp_link_ops;
    case link_kind::bluetooth:
        return bluetooth_link_ops;
    case link_kind::serial:
    default:
        return serial_link_ops;
    }
}

} // namespace tarvel

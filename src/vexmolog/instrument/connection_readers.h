// SPDX-License-Identifier: MIT
// The record reader of each connection a caller reads single records on, kept from one call to
// the next: the answers that one call's reads left on their way must be known to the next
// call's, or a late one would pass for data.
#ifndef VEXMO_CONNECTION_READERS_H
#define VEXMO_CONNECTION_READERS_H

#include <cstdint>
#include <functional>

#include "record_reader.h"

namespace vexmo {

// Runs fn with handle's reader, made on first use; calls on one handle take turns, calls on
// different handles run at once. Readers of connections that are gone are dropped.
void with_connection_reader(int32_t handle, const std::function<void(record_reader &)> &fn);

} // namespace vexmo

#endif

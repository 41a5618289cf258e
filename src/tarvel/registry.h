// SPDX-License-Identifier: MIT
// The registry of open connections: handles, lookup, the container walk, and the life of the
// transport from comm_init to comm_shut.
#ifndef TARVEL_REGISTRY_H
#define TARVEL_REGISTRY_H

#include <cstdint>
#include <memory>
#include <string>

namespace tarvel {

class connection;

namespace registry {

int32_t init();
// Disconnects every connection, waits for every release and joins every I/O thread.
int32_t shut();

// Brackets the opening of a link so that shut waits for it: COMM_OK or COMM_ERR_NOT_INIT.
int32_t begin_connect();
void end_connect();

// Handles are positive, increasing and never reused in a process.
int32_t new_handle(int32_t &handle);
// False while the transport is shutting down: the caller then abandons the connection.
bool add(const std::shared_ptr<connection> &c);
void remove(int32_t handle);
std::shared_ptr<connection> find(int32_t handle);
bool next(uint32_t &iterator, int32_t &handle, void *&user_data);

// Called by an I/O thread after its last event; its thread is joined later.
void thread_done(std::shared_ptr<connection> c);
void reap();

// A USB device went away: every connection at or below this sysfs path loses its link.
void unplugged(const std::string &syspath);

} // namespace registry
} // namespace tarvel

#endif

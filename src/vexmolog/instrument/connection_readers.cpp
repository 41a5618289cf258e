// SPDX-License-Identifier: MIT
#include "connection_readers.h"

#include <map>
#include <memory>

#include "session.h"
#include "thread_annotations.h"
#include "vexmoint.h"

namespace vexmo {

namespace {

struct connection_reader {
    // Held across a whole record read: the reader's requests on one connection take turns.
    tarvel::checked_mutex turn;
    record_reader reader GUARDED_BY(turn);
    explicit connection_reader(int32_t handle)
        // The caller's connection string is not known here: the link's speed is measured.
        : reader(first_read_unknown_speed, file_reads_unanswered([handle] { return handle; }),
                 steady_seconds) {}
};

tarvel::checked_mutex readers_mx;
std::map<int32_t, std::shared_ptr<connection_reader>> readers GUARDED_BY(readers_mx);

} // namespace

void with_connection_reader(int32_t handle, const std::function<void(record_reader &)> &fn) {
    std::shared_ptr<connection_reader> mine;
    {
        tarvel::checked_lock lock(readers_mx);
        // Handles are never reused within a process, so a gone one never comes back.
        for (auto it = readers.begin(); it != readers.end();)
            it = it->first != handle && MXX_get_conn_state_id(it->first) == VEXMO_LINK_UNKNOWN
                     ? readers.erase(it)
                     : std::next(it);
        auto &slot = readers[handle];
        if (!slot)
            slot = std::make_shared<connection_reader>(handle);
        mine = slot;
    }
    connection_reader &r = *mine;
    tarvel::checked_lock turn(r.turn);
    fn(r.reader);
}

} // namespace vexmo

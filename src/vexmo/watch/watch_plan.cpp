// SPDX-License-Identifier: MIT
#include "watch_plan.h"

#include <algorithm>
#include <set>

namespace vexmo {

std::vector<std::string> watch_plan::due(const std::vector<usb_link> &attached,
                                         const std::vector<usb_link> &running,
                                         clock_type::time_point now) {
    std::map<std::string, usb_link_events> here;
    for (const auto &l : attached)
        here[l.conn] = l.events;
    // A list without the link: whatever was missed, its next appearance is a new arrival.
    std::erase_if(links_, [&](const auto &l) { return !here.count(l.first); });
    // A download cut by a removal may still hold the folder that the instrument, back at this
    // or another link, would be downloaded into: let it end first.
    std::set<std::string> busy;
    for (const auto &r : running) {
        auto it = here.find(r.conn);
        if (it == here.end() || it->second.removals != r.events.removals)
            return {};
        busy.insert(r.conn);
    }
    std::vector<std::string> out;
    for (const auto &[conn, events] : here) {
        if (busy.count(conn))
            continue;
        auto it = links_.find(conn);
        if (it == links_.end()) {
            out.push_back(conn);
            continue;
        }
        const last_download &d = it->second;
        // Removed since that download started: this is another arrival, even while the list
        // still showed the device or already showed it back.
        const bool removed = events.removals != d.at_start.removals;
        // The failed connection may have gone to a removed device's node that was still there;
        // an instrument has arrived since.
        const bool arrived_after_failure = !d.connected && events.arrivals != d.at_start.arrivals;
        const bool retry = !d.connected && d.failures < connect_tries && now >= d.next_try;
        if (removed || arrived_after_failure || retry)
            out.push_back(conn);
    }
    return out;
}

bool watch_plan::ended(const std::string &conn, const usb_link_events &at_start, bool connected,
                       clock_type::time_point now) {
    auto [it, fresh] = links_.try_emplace(conn);
    last_download &d = it->second;
    if (fresh || !(d.at_start == at_start))
        d.failures = 0; // another arrival: its own tries
    d.at_start = at_start;
    d.connected = connected;
    if (connected) {
        d.failures = 0;
        return true;
    }
    if (++d.failures < connect_tries) {
        d.next_try = now + connect_pause;
        return false;
    }
    return true;
}

} // namespace vexmo

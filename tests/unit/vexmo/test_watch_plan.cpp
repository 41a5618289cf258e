// SPDX-License-Identifier: MIT
// When vexmo watch downloads a USB instrument, with the library's events and the list reads in
// every order a re-plug can bring: once per arrival, and again after each removal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "watch_plan.h"

namespace {

using namespace vexmo;

// One USB port, told by a script of steps:
//   R  the instrument goes, with its removal event (the list may still show its node)
//   A  an instrument comes, with its arrival event
//   I  an instrument comes, its arrival event still to come: a  that event
//   r  the removal event of an instrument already replaced
//   +  list reads show the link   -  list reads do not
//   s  a list read and the downloads it starts (events counted before the read)
//   e  the running download ends: connected when an instrument was there as it started and
//      no failure was asked for
//   f  the next download's connection fails (a device whose permissions are still being set)
//   t  the pause between connection tries passes
struct outcome {
    int started = 0, connected = 0;
};

outcome play(const std::string &script) {
    const std::string conn = "USBF:1-1:0001";
    watch_plan plan;
    auto now = watch_plan::clock_type::time_point{} + std::chrono::hours(1);
    usb_link_events events;
    bool present = false, listed = false, running = false, will_connect = false;
    int failures_asked = 0;
    usb_link_events at_start;
    outcome out;
    for (const char step : script) {
        switch (step) {
        case 'R':
            ++events.removals;
            present = false;
            break;
        case 'A':
            ++events.arrivals;
            present = true;
            break;
        case 'I':
            present = true;
            break;
        case 'a':
            ++events.arrivals;
            break;
        case 'r':
            ++events.removals;
            break;
        case '+':
        case '-':
            listed = step == '+';
            break;
        case 's': {
            std::vector<usb_link> attached, busy;
            if (listed)
                attached.push_back({conn, events});
            if (running)
                busy.push_back({conn, at_start});
            for (const auto &c : plan.due(attached, busy, now)) {
                EXPECT_EQ(c, conn);
                EXPECT_FALSE(running) << "two downloads at once on one link";
                running = true;
                at_start = events;
                will_connect = present && failures_asked == 0;
                failures_asked -= failures_asked > 0;
                ++out.started;
            }
            break;
        }
        case 'e':
            if (!running) {
                ADD_FAILURE() << "no download runs at this 'e'";
                break;
            }
            running = false;
            out.connected += will_connect;
            plan.ended(conn, at_start, will_connect, now);
            break;
        case 'f':
            ++failures_asked;
            break;
        case 't':
            now += watch_plan::connect_pause;
            break;
        case ' ':
            break;
        default:
            ADD_FAILURE() << "no step '" << step << "'";
        }
    }
    return out;
}

TEST(WatchPlan, EachArrivalDownloadedOnceWhateverTheOrder) {
    struct case_t {
        const char *name, *script;
        int started, connected;
    };
    const case_t cases[] = {
        {"event_then_list", "A+ s e s", 1, 1},
        {"list_before_its_event", "I+ s a e s", 1, 1},
        {"replug_seen_gone", "A+ s e R- s A+ s e s", 2, 2},
        // The list read after the removal still shows the node; the instrument is back before a
        // read shows it gone.
        {"remove_before_node_gone", "A+ s e R s e -A+ s e s", 3, 2},
        {"remove_before_node_gone_node_stays", "A+ s e R s e t s e t s e t s t s -A+ s e s", 5, 2},
        // The whole re-plug happens between two list reads, none showing the link gone.
        {"add_before_remove_seen", "A+ s e R-A+ s e s", 2, 2},
        {"add_seen_before_remove_event", "A+ s e -A+ s r s e s", 2, 2},
        // Removed mid-download: the next download waits for the cut one to end.
        {"replug_during_cut_download", "A+ s R-A+ s e s e s", 2, 2},
        {"replug_during_stale_try", "A+ s e R s -A+ s e s e s", 3, 2},
        {"connect_retried", "A+ f s e s t s e t s", 2, 1},
        {"connect_given_up_until_next_arrival", "A+ fff s e t s e t s e t s t s R-A+ s e", 4, 1},
        {"arrival_after_given_up_without_removal", "A+ fff s e t s e t s e t s A s e", 4, 1},
    };
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.name);
        const outcome o = play(c.script);
        EXPECT_EQ(o.started, c.started) << c.script;
        EXPECT_EQ(o.connected, c.connected) << c.script;
    }
}

TEST(WatchPlan, ACutDownloadEndsBeforeAnyOtherStarts) {
    // Removed mid-download and back at another port: its folder is still held.
    watch_plan plan;
    const auto now = watch_plan::clock_type::now();
    const usb_link old_port{"USBF:1-1:0001", {0, 1}}, new_port{"USBF:1-2:0001", {0, 1}};
    EXPECT_TRUE(plan.due({new_port}, {old_port}, now).empty()) << "the old port is gone";
    const usb_link removed{old_port.conn, {1, 1}};
    EXPECT_TRUE(plan.due({removed, new_port}, {old_port}, now).empty()) << "its node remains";
    EXPECT_EQ(plan.due({old_port, new_port}, {old_port}, now),
              std::vector<std::string>{new_port.conn});
}

} // namespace

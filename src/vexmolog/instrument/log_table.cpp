// SPDX-License-Identifier: MIT
#include "log_table.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "messages.h"
#include "vexmoint.h"

namespace vexmo {

namespace {
constexpr uint32_t table_slots = 65536;
constexpr uint32_t slice = M21_LOG_ENTRIES_PER_SLICE;
// Three time-outs of the entry-list command: answers later than that are not waited for.
constexpr auto late_answers_gone = std::chrono::milliseconds(3 * 800);
constexpr int max_confirm_rounds = 5;

int32_t read_slice(session &s, int wait_s, uint32_t first, log_entry *into) {
    return s.run(
        [&](int32_t h) {
            std::memset(into, 0, sizeof(log_entry) * slice);
            return logged("read log entries from " + std::to_string(first),
                          vexmo_get_meas_log_entry_list(h, int32_t(first), into, 1));
        },
        wait_s);
}

bool same_slice(const log_entry *a, const log_entry *b) {
    for (uint32_t i = 0; i < slice; ++i)
        if (a[i].value != b[i].value || a[i].flags != b[i].flags)
            return false;
    return true;
}

// Slices 0 .. end-1 of table (sized end + a slice), each read once, then those read while an
// answer of this command was missing read again until two readings agree.
int32_t read_slices(session &s, int wait_s, uint32_t end, std::vector<log_entry> &table,
                    std::string &what_failed, const slices_read_fn &shown) {
    std::vector<uint32_t> doubtful; // first index of each slice read while an answer was missing
    for (uint32_t first = 0; first < end; first += slice) {
        bool doubt = s.unanswered(entry_list_code) > 0;
        const int32_t handle = s.handle();
        int32_t r = read_slice(s, wait_s, first, &table[first]);
        if (r != 0) {
            what_failed = "reading log entries from index " + std::to_string(first);
            return r;
        }
        // A re-plugged serial link may still carry answers of the connection before.
        if (doubt || s.handle() != handle)
            doubtful.push_back(first);
        if (shown)
            shown(first / slice + 1, (end + slice - 1) / slice);
    }
    std::vector<log_entry> again(slice);
    for (int round = 0; !doubtful.empty(); ++round) {
        if (round == max_confirm_rounds) {
            what_failed = "reading log entries from index " + std::to_string(doubtful.front()) +
                          " (its answers kept changing)";
            return VEXMO_NO_ANSWER;
        }
        // Answers still on their way arrive meanwhile and are dropped, being nobody's.
        std::this_thread::sleep_for(late_answers_gone);
        std::vector<uint32_t> still;
        for (uint32_t first : doubtful) {
            int32_t r = read_slice(s, wait_s, first, again.data());
            if (r != 0) {
                what_failed = "reading log entries from index " + std::to_string(first);
                return r;
            }
            if (!same_slice(again.data(), &table[first])) {
                std::copy(again.begin(), again.end(), table.begin() + first);
                still.push_back(first);
            }
        }
        doubtful = std::move(still);
    }
    return 0;
}

// The entry count from the parameter block, bounded to the table.
int32_t read_entry_count(session &s, int wait_s, uint32_t &count, std::string &what_failed) {
    // Zeroed: a block answered short then reads as an empty log.
    M21_param_block params{};
    int32_t r =
        s.run([&](int32_t h) { return logged("read parameters", vexmo_get_params(h, &params, 1)); },
              wait_s);
    if (r != 0) {
        what_failed = "reading the parameter block";
        return r;
    }
    const uint8_t *p = params.bytes + M21_PARAM_ENTRY_COUNT_OFFSET;
    count = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    if (count > table_slots) {
        note("the instrument reports " + std::to_string(count) + " log entries; its table holds " +
             std::to_string(table_slots) + ", so only those are read");
        count = table_slots;
    }
    return 0;
}

} // namespace

int32_t read_entry_table(session &s, int wait_s, std::vector<vexrec::entry_row> &rows,
                         std::string &what_failed) {
    uint32_t count = 0;
    if (int32_t r = read_entry_count(s, wait_s, count, what_failed))
        return r;
    std::vector<log_entry> table(count + slice);
    if (int32_t r = read_slices(s, wait_s, count, table, what_failed, {}))
        return r;
    rows.clear();
    rows.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        rows.push_back({int32_t(i), uint32_t(table[i].value), table[i].flags});
    return 0;
}

int32_t read_whole_entry_table(session &s, uint32_t &count, std::vector<vexrec::entry_row> &holding,
                               std::string &what_failed, const slices_read_fn &shown) {
    if (int32_t r = read_entry_count(s, 0, count, what_failed))
        return r;
    std::vector<log_entry> table(table_slots + slice);
    if (int32_t r = read_slices(s, 0, table_slots, table, what_failed, shown))
        return r;
    holding.clear();
    for (uint32_t i = 0; i < table_slots; ++i)
        if (table[i].value != 0)
            holding.push_back({int32_t(i), uint32_t(table[i].value), table[i].flags});
    return 0;
}

} // namespace vexmo

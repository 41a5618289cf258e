// SPDX-License-Identifier: MIT
// Readings the instrument takes while it runs: on a timer and on each measure command, after a
// clear from index 0 again.
#include <algorithm>

#include "instrument.h"
#include "log_gen.h"
#include "rng.h"

namespace vexsim {

namespace {
constexpr uint32_t top_value = 0x7FFFFFFFu;
}

void instrument::advance(int64_t now_ms) {
    // A lagging caller catches up; each reading keeps the time it was due.
    while (next_reading_ms_ >= 0 && now_ms >= next_reading_ms_) {
        take_reading(next_reading_ms_);
        next_reading_ms_ += cfg_.measure_every_ms;
    }
}

int64_t instrument::next_reading_ms() const { return next_reading_ms_; }

bool instrument::set_observer(log_observer *o) {
    observer_ = o;
    if (!o)
        return true;
    for (size_t i = 0; i < log_.entries.size(); ++i) {
        auto it = log_.files.find(record_name(int(i)));
        if (it != log_.files.end() && !o->record(log_no_, int(i), it->second))
            return false;
    }
    tell_table();
    return true;
}

void instrument::tell_table() {
    if (observer_)
        observer_->table(log_no_, log_.entries);
}

void instrument::take_reading(int64_t now_ms) {
    const size_t record_bytes = 2 * 4063; // the record and meas/last.dat
    if (log_.entries.size() >= size_t(max_entries) || fs_bytes() + record_bytes > max_fs_bytes)
        return;
    rng r(mix64(cfg_.seed ^ 0x4E554D42ull) ^ mix64(readings_));
    log_entry e;
    size_t index = log_.entries.size();
    bool holes = false;
    if (cfg_.numbers == numbering::fresh) {
        // The first log's holes come again as holes, so the table can match it entry for entry.
        while (index < first_table_.size() && first_table_[index].value == 0 &&
               index + 1 < size_t(max_entries)) {
            log_.entries.push_back(first_table_[index++]);
            holes = true;
        }
        if (index < first_table_.size()) {
            e = first_table_[index];
        } else {
            uint32_t first_high = 0;
            for (const auto &f : first_table_)
                if (f.value < 0x80000000u)
                    first_high = std::max(first_high, f.value);
            e.value = uint32_t(
                std::min<uint64_t>(top_value, first_high + 1 + (index - first_table_.size())));
            e.flags = uint8_t(r.chance(0.35) ? 1 : 0);
        }
    } else {
        e.value =
            uint32_t(std::min<uint64_t>(top_value, uint64_t(highest_value_) + 1 + r.below(3)));
        e.flags = uint8_t(r.chance(0.35) ? 1 : 0);
        if (r.chance(0.15))
            e.flags |= uint8_t(r.below(128) << 1);
    }
    std::vector<uint8_t> bytes =
        make_reading(cfg_.seed, readings_, clock(now_ms), e.value, log_.entries);
    if (observer_ && !observer_->record(log_no_, int(index), bytes)) {
        if (holes)
            tell_table();
        return;
    }
    ++readings_;
    log_.files[record_name(int(index))] = bytes;
    log_.files[record_name(-1)] = std::move(bytes);
    log_.entries.push_back(e);
    if (e.value < 0x80000000u)
        highest_value_ = std::max(highest_value_, e.value);
    tell_table();
}

} // namespace vexsim

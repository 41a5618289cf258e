// SPDX-License-Identifier: MIT
#include "record_reader.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "conn_target.h"
#include "session.h"
#include "vexmoint.h"

namespace vexmo {

namespace {
constexpr int32_t smallest_request = 64;
// Time-outs in a row at the smallest request before the record is given up.
constexpr int max_timeouts_at_floor = 2;
// Answers of other reads in a row at one offset before the record is given up: each one that
// arrives is one fewer on its way, so only an instrument that keeps answering wrongly gets here.
constexpr int max_strays_in_a_row = 16;
constexpr int64_t lost_for_good = int64_t{1} << 40;
} // namespace

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

window_clock steady_window_clock() {
    return {steady_seconds, [](double seconds) {
                std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            }};
}

unanswered_fn file_reads_unanswered(std::function<int32_t()> handle) {
    return [handle = std::move(handle)] {
        const int32_t h = handle();
        int32_t left = 0, given_up = 0;
        if (h < 0 || vexmo_get_unanswered(h, file_read_code, &left, &given_up) != 0)
            return unanswered_reads{};
        return unanswered_reads{left, given_up};
    };
}

record_reader::record_reader(int32_t first_request, unanswered_fn unanswered, clock_fn clock,
                             window_clock windows)
    : request_(std::clamp(first_request, smallest_request, int32_t{M21_READ_MAX})),
      paced_(int32_t{M21_READ_MAX}), unanswered_(std::move(unanswered)), clock_(std::move(clock)),
      windows_(std::move(windows)), floating_(size_t{M21_READ_MAX} + 1) {
    if (clock_) {
        paced_ = request_;
        request_ = M21_READ_MAX;
    }
}

void record_reader::pace(int32_t count, double seconds) {
    if (!clock_ || seconds <= 0)
        return;
    // The whole time is taken for the answer's bytes, latency included: a rate no higher than
    // the link's, and a length whose answer, request and latency fit the same part of the
    // time-out.
    paced_ = largest_read_at((count + read_answer_overhead) / seconds);
}

bool record_reader::suspect(int32_t count) const {
    return count > 0 && count <= M21_READ_MAX && floating_[size_t(count)] > 0;
}

void record_reader::add_floating(int32_t count, int64_t answers, double until, bool counted,
                                 int64_t given_up_before) {
    if (count <= 0 || count > M21_READ_MAX || answers <= 0)
        return;
    entries_.push_back({count, answers, until, counted, requests_, given_up_before});
    floating_[size_t(count)] += answers;
    floating_total_ += answers;
}

void record_reader::drop_entry(size_t i, int64_t answers) {
    floating_answers &e = entries_[i];
    answers = std::min(answers, e.n);
    e.n -= answers;
    floating_[size_t(e.count)] -= answers;
    floating_total_ -= answers;
    if (e.n == 0)
        entries_.erase(entries_.begin() + long(i));
}

void record_reader::take_floating(int32_t count) {
    // The answer that came may be any of those of its count: the one whose window ends first
    // stops counting, so the suspicion lasts as long as the longest.
    size_t first = entries_.size();
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].count == count &&
            (first == entries_.size() || entries_[i].until < entries_[first].until))
            first = i;
    if (first < entries_.size())
        drop_entry(first, 1);
}

unanswered_reads record_reader::counts() {
    if (!unanswered_)
        return {};
    const unanswered_reads c = unanswered_();
    if (c.left < last_counts_.left || c.given_up < last_counts_.given_up) {
        // Another connection's counts: whether the old one's answers came is not known.
        for (floating_answers &e : entries_)
            if (e.counted) {
                e.counted = false;
                e.until = never;
            }
    }
    last_counts_ = c;
    return c;
}

void record_reader::settle(const unanswered_reads &c, double now) {
    for (size_t i = entries_.size(); i-- > 0;) {
        floating_answers &e = entries_[i];
        if (e.counted && (e.after < requests_ || now >= e.until)) {
            // A later read's first write waited for these, or their window passed: those the
            // library did not give up came and were dropped. The given-up ones may still come.
            const int64_t late = std::clamp<int64_t>(c.given_up - e.base, 0, e.n);
            drop_entry(i, e.n - late);
            if (late > 0) {
                entries_[i].counted = false;
                entries_[i].until = never;
            }
        } else if (!e.counted && now >= e.until) {
            unseen_ += e.n;
            drop_entry(i, e.n);
        }
    }
}

int32_t record_reader::safe_length(int32_t want) const {
    for (int32_t length = want; length > 0; --length)
        if (!suspect(length))
            return length;
    return 0;
}

double record_reader::first_window_end() const {
    double end = never;
    for (const floating_answers &e : entries_)
        end = std::min(end, e.until);
    return end;
}

void record_reader::new_link() {
    entries_.clear();
    std::fill(floating_.begin(), floating_.end(), 0);
    floating_total_ = 0;
    unseen_ = 0;
    last_counts_ = {};
}

bool record_reader::read(const file_read_fn &read_fn, uint8_t *dest, int32_t size, int32_t &offset,
                         read_failure &failure) {
    std::vector<uint8_t> answer(M21_READ_MAX);
    int floor_timeouts = 0, strays_in_a_row = 0;
    int32_t last_short = 0; // a short count of the last stray answer at this offset
    // After a stray answer the same request goes out again: the one answer on its way that can
    // carry its count is its own, with the same bytes.
    int32_t again = 0;
    while (offset < size) {
        // The time before the counts: a window that had ended by then is in them.
        const double now = window_now();
        const unanswered_reads before = counts();
        if (!entries_.empty())
            settle(before, now);
        int32_t length = again ? again : safe_length(std::min(request_size(), size - offset));
        if (length == 0) {
            // Wait, sending nothing, for the first window that can end: what arrives meanwhile
            // meets no read and is dropped.
            const double end = first_window_end();
            if (end == never || !windows_.wait) {
                failure = {0, "every read length at offset " + std::to_string(offset) +
                                  " could meet the answer of an earlier read"};
                return false;
            }
            ++quiet_waits_;
            windows_.wait(std::max(0.0, end - window_now()));
            continue;
        }
        const bool others_floating = floating_total_ > 0;
        const bool strays_possible = others_floating || unseen_ > 0;
        int32_t count = 0;
        ++requests_;
        const double started = clock_ ? clock_() : 0;
        int32_t result = read_fn(offset, length, answer.data(), count);
        const double took = clock_ ? clock_() - started : 0;
        const double returned = window_now();
        const unanswered_reads after = counts();
        if (!entries_.empty())
            settle(after, returned);
        if (unanswered_) {
            // Counts from before a new connection say nothing of this read.
            const int64_t left = after.left >= before.left ? after.left - before.left : 0;
            // Given up from before this read on: what an older read left may count against this
            // one's too, never the other way.
            add_floating(length, left, returned + answer_window_s, true, before.given_up);
            if (result != 0 && left == 0)
                add_floating(length, 1, returned + answer_window_s);
        } else if (result != 0) {
            // Without the library's count a failed read may have left any number behind, for
            // good.
            add_floating(length, lost_for_good, never);
        }
        if (result == VEXMO_NO_ANSWER) {
            again = 0;
            if (request_size() <= smallest_request) {
                if (++floor_timeouts > max_timeouts_at_floor) {
                    failure = {result, "no answer at offset " + std::to_string(offset)};
                    return false;
                }
            } else {
                request_ = std::max(smallest_request, request_size() / 2);
            }
            continue;
        }
        if (result != 0) {
            failure = {result, "read at offset " + std::to_string(offset) + " failed"};
            return false;
        }
        if (count == length || (!strays_possible && count > 0 && count < length)) {
            // Short with nothing else on its way: the instrument delivers at most that much.
            std::copy_n(answer.data(), count, dest + offset);
            offset += count;
            floor_timeouts = strays_in_a_row = 0;
            again = last_short = 0;
            if (count < length)
                request_ = std::max(smallest_request, count);
            // Only an answer that no other could be measures the link.
            else if (!others_floating)
                pace(count, took);
            continue;
        }
        if (!strays_possible) {
            failure = {0, "the instrument delivered " + std::to_string(count) +
                              " bytes at offset " + std::to_string(offset) + " for a request of " +
                              std::to_string(length)};
            return false;
        }
        ++strays_;
        if (++strays_in_a_row > max_strays_in_a_row) {
            failure = {0, std::to_string(strays_in_a_row) + " answers in a row at offset " +
                              std::to_string(offset) + " belonged to other reads"};
            return false;
        }
        // This read's own answer is now on its way, and the one that came is not. A short count
        // that no answer on its way carries may be the instrument's limit instead.
        const bool explained = suspect(count);
        add_floating(length, 1, window_now() + answer_window_s);
        if (explained)
            take_floating(count);
        else if (unseen_ > 0)
            --unseen_;
        const bool unexplained_short = !explained && count > 0 && count < length;
        if (unexplained_short && count == last_short) {
            // The same twice for one request: the limit, which the answers still on their way
            // may carry too. Ask within it, at a count of its own.
            add_floating(count, lost_for_good, never);
            request_ = count;
            again = 0;
        } else {
            if (unexplained_short)
                last_short = count;
            again = length;
        }
    }
    return true;
}

} // namespace vexmo

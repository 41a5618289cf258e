// SPDX-License-Identifier: MIT
#include "record_reader.h"

#include <algorithm>
#include <chrono>

#include "conn_target.h"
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

record_reader::record_reader(int32_t first_request, unanswered_fn unanswered, clock_fn clock)
    : request_(std::clamp(first_request, smallest_request, int32_t{M21_READ_MAX})),
      paced_(int32_t{M21_READ_MAX}), unanswered_(std::move(unanswered)), clock_(std::move(clock)),
      floating_(size_t{M21_READ_MAX} + 1) {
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

void record_reader::add_floating(int32_t count, int64_t answers) {
    if (count <= 0 || count > M21_READ_MAX || answers <= 0)
        return;
    floating_[size_t(count)] += answers;
    floating_total_ += answers;
}

void record_reader::take_floating(int32_t count) {
    if (!suspect(count))
        return;
    --floating_[size_t(count)];
    --floating_total_;
}

int32_t record_reader::safe_length(int32_t want) const {
    for (int32_t length = want; length > 0; --length)
        if (!suspect(length))
            return length;
    return 0;
}

void record_reader::new_link() {
    std::fill(floating_.begin(), floating_.end(), 0);
    floating_total_ = 0;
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
        int32_t length = again ? again : safe_length(std::min(request_size(), size - offset));
        if (length == 0) {
            failure = {0, "every read length at offset " + std::to_string(offset) +
                              " could meet the answer of an earlier read"};
            return false;
        }
        const bool strays_possible = floating_total_ > 0;
        const int64_t left_before = unanswered_ ? unanswered_() : 0;
        int32_t count = 0;
        ++requests_;
        const double started = clock_ ? clock_() : 0;
        int32_t result = read_fn(offset, length, answer.data(), count);
        const double took = clock_ ? clock_() - started : 0;
        // Without the library's count a failed read may have left any number behind, for good.
        int64_t left =
            unanswered_ ? unanswered_() - left_before : (result != 0 ? lost_for_good : 0);
        add_floating(length, result != 0 ? std::max<int64_t>(left, 1) : left);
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
            else if (!strays_possible)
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
        add_floating(length, 1);
        take_floating(count);
        const bool unexplained_short = !explained && count > 0 && count < length;
        if (unexplained_short && count == last_short) {
            // The same twice for one request: the limit, which the answers still on their way
            // may carry too. Ask within it, at a count of its own.
            add_floating(count, lost_for_good);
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

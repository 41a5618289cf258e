// SPDX-License-Identifier: MIT
#include "record_checks.h"

#include <algorithm>
#include <exception>
#include <thread>

namespace vexmo {

namespace {

// Records per block: enough to keep each thread busy between hand-overs, few enough that two
// blocks of bytes stay around 2 MB.
constexpr size_t block_size = 256;

struct block {
    std::vector<checked_record> records;
    std::vector<std::exception_ptr> failures;
};

// Fills b with order[first, first + count), thread t of threads taking every threads-th one.
void check_part(const fs::path &dir, const std::vector<vexrec::entry_row> &order,
                const checksum_map &sums, const checksum_map &log_sums, size_t first, block &b,
                size_t t, size_t threads) {
    try {
        for (size_t i = t; i < b.records.size(); i += threads)
            b.records[i] = check_record(dir, order[first + i], sums, log_sums);
    } catch (...) {
        b.failures[t] = std::current_exception();
    }
}

} // namespace

void check_records_in_order(const fs::path &dir, const std::vector<vexrec::entry_row> &order,
                            const checksum_map &sums, const checksum_map &log_sums,
                            const std::function<void(checked_record &)> &take,
                            unsigned max_threads) {
    const size_t threads =
        std::clamp<size_t>(std::min(max_threads, std::thread::hardware_concurrency()), 1, 64);
    if (threads == 1 || order.size() <= block_size) {
        for (const auto &e : order) {
            checked_record c = check_record(dir, e, sums, log_sums);
            take(c);
        }
        return;
    }
    block blocks[2];
    size_t taken = 0; // records handed to take so far
    for (size_t first = 0, n = 0, k = 0; taken < order.size(); first += n, ++k) {
        n = std::min(block_size, order.size() - first);
        block &next = blocks[k % 2];
        next.records.assign(n, {});
        next.failures.assign(threads, nullptr);
        {
            // Joined at the end of this scope, also when take throws.
            std::vector<std::jthread> workers;
            for (size_t t = 0; t < threads && n > 0; ++t)
                workers.emplace_back(check_part, std::cref(dir), std::cref(order), std::cref(sums),
                                     std::cref(log_sums), first, std::ref(next), t, threads);
            // Meanwhile the block before goes to take.
            block &done = blocks[(k + 1) % 2];
            for (auto &c : done.records) {
                take(c);
                ++taken;
            }
            done.records.clear();
        }
        for (const auto &f : next.failures)
            if (f)
                std::rethrow_exception(f);
        if (n == 0)
            break;
    }
}

} // namespace vexmo

// SPDX-License-Identifier: MIT
#include "wake_flag.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace tarvel {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

namespace {

uint32_t *futex_word(std::atomic<uint32_t> &word) { return reinterpret_cast<uint32_t *>(&word); }

} // namespace

void wake_flag::wake() {
    syscall(SYS_futex, futex_word(word_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

bool wake_flag::wait_until(std::chrono::steady_clock::time_point deadline) {
    // steady_clock is CLOCK_MONOTONIC, the clock of an absolute FUTEX_WAIT_BITSET.
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    const timespec at{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    while (!is_set() && std::chrono::steady_clock::now() < deadline) {
        sleepers_.fetch_add(1);
        syscall(SYS_futex, futex_word(word_), FUTEX_WAIT_BITSET_PRIVATE, 0, &at, nullptr,
                FUTEX_BITSET_MATCH_ANY); // returns at once if the flag is set meanwhile
        sleepers_.fetch_sub(1);
    }
    return is_set();
}

} // namespace tarvel

/*
 * Sleeps and wakes through the raw futex system call, whose private form works only between
 * threads of one process.
 */
#include "futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace tarvel {

// word_of hands the kernel the atomic's own address, so it must hold nothing but the 32-bit value.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

namespace {

uint32_t *word_of(std::atomic<uint32_t> &word) { return reinterpret_cast<uint32_t *>(&word); }

} // namespace

void futex_wait_until(std::atomic<uint32_t> &word, uint32_t expected,
                      std::chrono::steady_clock::time_point deadline) {
    // steady_clock is CLOCK_MONOTONIC, the clock of an absolute FUTEX_WAIT_BITSET.
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    if (ns <= 0)
        return;
    // For example, 2500000000 ns becomes 2 s and 500000000 ns.
    const timespec at{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    // The kernel compares the word with expected before sleeping, so a change made just before the
    // call is not slept through.
    syscall(SYS_futex, word_of(word), FUTEX_WAIT_BITSET_PRIVATE, expected, &at, nullptr,
            FUTEX_BITSET_MATCH_ANY);
}

void futex_wake_all(std::atomic<uint32_t> &word) {
    syscall(SYS_futex, word_of(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

} // namespace tarvel

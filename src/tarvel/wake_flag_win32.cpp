// SPDX-License-Identifier: MIT
// The wake flag on WaitOnAddress (Windows 8 and later): the Windows counterpart of a futex.
#include <windows.h>

#include <chrono>

#include "wake_flag.h"

namespace tarvel {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

namespace {

volatile VOID *address_of(std::atomic<uint32_t> &word) {
    return reinterpret_cast<volatile VOID *>(&word);
}

} // namespace

void wake_flag::wake() { WakeByAddressAll(const_cast<PVOID>(address_of(word_))); }

bool wake_flag::wait_until(std::chrono::steady_clock::time_point deadline) {
    using std::chrono::steady_clock;
    while (!is_set()) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0)
            break;
        // INFINITE is 0xFFFFFFFF: stay below it, a long wait just goes round again.
        const DWORD ms = left >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(left);
        uint32_t unset = 0;
        sleepers_.fetch_add(1);
        WaitOnAddress(address_of(word_), &unset, sizeof unset, ms); // returns at once if set
        sleepers_.fetch_sub(1);
    }
    return is_set();
}

} // namespace tarvel

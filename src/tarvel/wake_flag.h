// SPDX-License-Identifier: MIT
// A flag that threads sleep on until another thread sets it. Unlike a condition variable, a woken
// sleeper takes no mutex back (glibc marks that mutex contended, costing one more system call),
// and setting the flag makes no system call while nobody sleeps.
#ifndef TARVEL_WAKE_FLAG_H
#define TARVEL_WAKE_FLAG_H

#include <atomic>
#include <chrono>
#include <cstdint>

namespace tarvel {

class wake_flag {
public:
    // True when the flag became set while someone sleeps: call wake(), best after unlocking
    // whatever lock the caller holds.
    bool set(bool on) {
        word_.store(on ? 1 : 0); // seq_cst with sleepers_: a sleeper either sees 1 or is counted
        return on && sleepers_.load() > 0;
    }
    void wake();
    bool is_set() const { return word_.load() != 0; }
    // Sleeps until the flag is set or the deadline passes; true when set.
    bool wait_until(std::chrono::steady_clock::time_point deadline);

private:
    std::atomic<uint32_t> word_{0};
    std::atomic<int> sleepers_{0};
};

} // namespace tarvel

#endif

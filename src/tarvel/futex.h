// Sleeping on a 32-bit word until another thread changes it. Unlike a condition variable, the
// woken thread takes no mutex back, which would cost the waker's side another system call.
#ifndef TARVEL_FUTEX_H
#define TARVEL_FUTEX_H

#include <atomic>
#include <chrono>
#include <cstdint>

namespace tarvel {

// Sleeps while word holds expected, until woken or deadline. May return early: check again.
void futex_wait_until(std::atomic<uint32_t> &word, uint32_t expected,
                      std::chrono::steady_clock::time_point deadline);
void futex_wake_all(std::atomic<uint32_t> &word);

} // namespace tarvel

#endif

// SPDX-License-Identifier: MIT
// Clang's thread-safety analysis: which lock guards what, checked at compile time by a clang
// build with -Wthread-safety. Other compilers see nothing.
#ifndef TARVEL_THREAD_ANNOTATIONS_H
#define TARVEL_THREAD_ANNOTATIONS_H

#include <mutex>

#if defined(__clang__)
#  define TS_ATTR(x) __attribute__((x))
#else
#  define TS_ATTR(x)
#endif

#define CAPABILITY(x) TS_ATTR(capability(x))
#define SCOPED_CAPABILITY TS_ATTR(scoped_lockable)
#define GUARDED_BY(x) TS_ATTR(guarded_by(x))
#define PT_GUARDED_BY(x) TS_ATTR(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) TS_ATTR(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) TS_ATTR(acquired_after(__VA_ARGS__))
#define REQUIRES(...) TS_ATTR(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) TS_ATTR(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TS_ATTR(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) TS_ATTR(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) TS_ATTR(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) TS_ATTR(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS TS_ATTR(no_thread_safety_analysis)

namespace tarvel {

// std::mutex as a capability the analysis knows; libstdc++'s own carries no annotations.
class CAPABILITY("mutex") checked_mutex {
public:
    void lock() ACQUIRE() { m_.lock(); }
    void unlock() RELEASE() { m_.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return m_.try_lock(); }
    std::mutex &native() { return m_; } // for std::condition_variable waits

private:
    std::mutex m_;
};

// std::lock_guard / std::unique_lock for checked_mutex, seen by the analysis.
class SCOPED_CAPABILITY checked_lock {
public:
    explicit checked_lock(checked_mutex &m) ACQUIRE(m) : m_(m.native()) {}
    ~checked_lock() RELEASE() {}
    // For std::condition_variable::wait, which unlocks and relocks inside the call.
    std::unique_lock<std::mutex> &native() { return m_; }

private:
    std::unique_lock<std::mutex> m_;
};

} // namespace tarvel

#endif

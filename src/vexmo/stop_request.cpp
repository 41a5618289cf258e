// SPDX-License-Identifier: MIT
#include "stop_request.h"

#include <csignal>
#include <type_traits>

namespace vexmo {

namespace {

// Handed out as a download's cancel flag: the one type a signal handler may set.
static_assert(std::is_same_v<std::sig_atomic_t, int32_t>);
volatile std::sig_atomic_t stop_flag = 0;

constexpr int stop_signals[] = {
    SIGINT,
    SIGTERM,
#ifdef SIGHUP
    SIGHUP,
#endif
};

// Lock-free atomic stores and loads are safe in a signal handler, and the download threads
// that read the flag see them ordered.
extern "C" void on_stop_signal(int sig) {
    __atomic_store_n(&stop_flag, 1, __ATOMIC_RELAXED);
    std::signal(sig, SIG_DFL);
}

} // namespace

stop_request::stop_request() {
    __atomic_store_n(&stop_flag, 0, __ATOMIC_RELAXED);
    for (int sig : stop_signals)
        std::signal(sig, on_stop_signal);
}

stop_request::~stop_request() {
    for (int sig : stop_signals)
        std::signal(sig, SIG_DFL);
}

bool stop_request::requested() const { return __atomic_load_n(&stop_flag, __ATOMIC_RELAXED) != 0; }

const volatile int32_t *stop_request::flag() const { return &stop_flag; }

} // namespace vexmo

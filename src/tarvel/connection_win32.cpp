// SPDX-License-Identifier: MIT
// The I/O thread's waits on Windows: WaitForMultipleObjects on the wake event, the link's event
// and the tick deadline.
#include <windows.h>

#include <chrono>
#include <new>

#include "connection.h"

namespace tarvel {
namespace {

using clock = std::chrono::steady_clock;

DWORD wait_ms(clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
    return left <= 0 ? 0 : left >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(left);
}

} // namespace

void connection::open_signals() {
    wake_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    closing_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!wake_event_ || !closing_event_) {
        close_signals();
        throw std::bad_alloc();
    }
}

void connection::close_signals() {
    if (wake_event_)
        CloseHandle(wake_event_);
    if (closing_event_)
        CloseHandle(closing_event_);
    wake_event_ = closing_event_ = nullptr;
}

void connection::wake() { SetEvent(wake_event_); }

void connection::post_closing() { SetEvent(closing_event_); }

connection::io_ready connection::wait_io(clock::time_point deadline, bool with_link) {
    HANDLE handles[2] = {wake_event_, link_.event};
    io_ready r;
    const DWORD n = with_link && link_.event ? 2 : 1;
    const DWORD w = WaitForMultipleObjects(n, handles, FALSE, wait_ms(deadline));
    if (w == WAIT_FAILED) {
        r.failed = true;
        return r;
    }
    // The wake event resets itself as it is taken. The link's event is manual-reset and only
    // looked at, so a wake and the link ready at once both count.
    if (n == 2 && (w == WAIT_OBJECT_0 + 1 || WaitForSingleObject(link_.event, 0) == WAIT_OBJECT_0))
        r.link = true;
    return r;
}

int32_t connection::wait_writable(clock::time_point deadline) {
    if (WaitForSingleObject(closing_event_, 0) == WAIT_OBJECT_0)
        return COMM_ERR_LINK_DOWN;
    const DWORD ms = wait_ms(deadline);
    if (ms == 0)
        return COMM_ERR_TIMEOUT;
    return ops_.wait_writable(link_, closing_event_, static_cast<int32_t>(ms));
}

} // namespace tarvel

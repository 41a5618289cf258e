// SPDX-License-Identifier: MIT
// Keeps C++ exceptions from crossing the C interface.
#ifndef TARVEL_API_GUARD_H
#define TARVEL_API_GUARD_H

#include <cstdint>
#include <new>

#include "tarvel.h"

namespace tarvel {

template <class F> int32_t guarded(F &&f) noexcept {
    try {
        return f();
    } catch (const std::bad_alloc &) {
        return COMM_ERR_NO_MEMORY;
    } catch (...) {
        return COMM_ERR_IO;
    }
}

} // namespace tarvel

#endif

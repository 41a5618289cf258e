// SPDX-License-Identifier: MIT
// Options structs of the C ABI that grow at the end: the first member is the size the caller
// was built with, and only the bytes it covers are read or written.
#ifndef VEXMO_SIZED_OPTIONS_H
#define VEXMO_SIZED_OPTIONS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>

namespace vexmo {

// Fills the caller's size bytes of *options with a value-initialised T (zero past T) and sets
// its size; false, writing nothing, below the smallest size a caller was ever built with.
template <class T> bool fill_sized_defaults(T *options, int32_t size, size_t smallest) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (!options || size < 0 || size_t(size) < smallest)
        return false;
    const T defaults{};
    auto *bytes = reinterpret_cast<unsigned char *>(options);
    std::memcpy(bytes, &defaults, std::min(size_t(size), sizeof defaults));
    if (size_t(size) > sizeof defaults)
        std::memset(bytes + sizeof defaults, 0, size_t(size) - sizeof defaults);
    options->size = size;
    return true;
}

// The caller's options over the defaults in out, as far as its size covers them. A size must be
// one of the earlier structs' (older) or at least this one's, with nothing set past it: an option
// this library does not know is never ignored. False otherwise.
template <class T>
bool take_sized(const T *given, T &out, std::initializer_list<size_t> older = {}) {
    static_assert(std::is_trivially_copyable_v<T>);
    fill_sized_defaults(&out, int32_t(sizeof out), 0);
    if (!given)
        return true;
    const size_t size = given->size < 0 ? 0 : size_t(given->size);
    if (size < sizeof out && std::find(older.begin(), older.end(), size) == older.end())
        return false;
    const auto *bytes = reinterpret_cast<const unsigned char *>(given);
    if (std::any_of(bytes + std::min(size, sizeof out), bytes + size,
                    [](unsigned char b) { return b != 0; }))
        return false;
    std::memcpy(&out, given, std::min(size, sizeof out));
    out.size = int32_t(sizeof out);
    return true;
}

} // namespace vexmo

#endif

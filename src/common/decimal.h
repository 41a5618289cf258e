// SPDX-License-Identifier: MIT
// The one reader of unsigned decimal numbers in text: connection strings, device ids, file
// names, options and the environment all take them by the same rule.
#ifndef VEXMO_DECIMAL_H
#define VEXMO_DECIMAL_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace vexmo_common {

// Digits only (no sign, blank or anything after), at most max_digits of them (leading zeros
// count) and a value at most max. False, and out untouched, for anything else; a value past
// 64 bits is refused rather than wrapped.
constexpr bool parse_decimal(std::string_view text, uint64_t max, uint64_t &out,
                             size_t max_digits = 20) {
    if (text.empty() || text.size() > max_digits)
        return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        const auto d = static_cast<uint64_t>(c - '0');
        if (d > max || v > (max - d) / 10)
            return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

// The same into a narrower unsigned or signed type; max must fit it.
template <typename T>
constexpr bool parse_decimal(std::string_view text, T max, T &out, size_t max_digits = 20) {
    if constexpr (std::is_signed_v<T>)
        if (max < 0)
            return false;
    uint64_t v = 0;
    if (!parse_decimal(text, static_cast<uint64_t>(max), v, max_digits))
        return false;
    out = static_cast<T>(v);
    return true;
}

} // namespace vexmo_common

#endif

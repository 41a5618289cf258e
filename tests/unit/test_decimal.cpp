// SPDX-License-Identifier: MIT
// The shared decimal reader: what it takes, what it refuses, and where its limits fall.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "decimal.h"

namespace {

using vexmo_common::parse_decimal;

// Runs parse_decimal over a table of texts, each with its own upper limit and digit limit, then
// over narrower integer types. A row with taken set has to yield value; for a refused row value is
// not consulted, because the output must still hold what it held before the call.
struct decimal_case {
    std::string_view text;
    uint64_t max;
    size_t max_digits;
    bool taken;
    uint64_t value;
};

const decimal_case decimal_cases[] = {
    {"0", 10, 20, true, 0},
    {"115200", UINT32_MAX, 10, true, 115200},
    {"007", 10, 20, true, 7},
    {"007", 10, 2, false, 0}, // leading zeros count as digits
    {"10", 10, 20, true, 10}, // max itself
    {"11", 10, 20, false, 0},
    {"7", 5, 20, false, 0}, // a single digit above max
    {"4294967295", UINT32_MAX, 10, true, UINT32_MAX},
    {"4294967296", UINT32_MAX, 10, false, 0},
    {"18446744073709551615", UINT64_MAX, 20, true, UINT64_MAX},
    {"18446744073709551616", UINT64_MAX, 20, false, 0}, // would wrap to 0
    {"99999999999999999999", UINT64_MAX, 20, false, 0},
    {"", 10, 20, false, 0},
    {"-1", 10, 20, false, 0},
    {"+1", 10, 20, false, 0},
    {" 1", 10, 20, false, 0},
    {"1 ", 10, 20, false, 0},
    {"1x", 10, 20, false, 0},
    {"0x1", 10, 20, false, 0},
    {"1.5", 10, 20, false, 0},
    {std::string_view("1\0", 2), 10, 20, false, 0},
};

TEST(Decimal, TakesDigitsWithinTheLimitsAndNothingElse) {
    for (const auto &c : decimal_cases) {
        SCOPED_TRACE(::testing::Message()
                     << '"' << c.text << "\" max " << c.max << " digits " << c.max_digits);
        // No row expects 12345, so a refused text that still wrote to out, even a 0, is noticed.
        uint64_t out = 12345;
        EXPECT_EQ(parse_decimal(c.text, c.max, out, c.max_digits), c.taken);
        EXPECT_EQ(out, c.taken ? c.value : 12345u) << "a refused text leaves out as it was";
    }
}

TEST(Decimal, NarrowTypesKeepTheirRange) {
    int32_t i = -1;
    EXPECT_TRUE(parse_decimal("2147483647", INT32_MAX, i));
    EXPECT_EQ(i, INT32_MAX);
    // One above the limit: narrowed to int32_t before the comparison, 2147483648 would turn
    // negative and pass.
    EXPECT_FALSE(parse_decimal("2147483648", INT32_MAX, i));
    EXPECT_FALSE(parse_decimal("1", int32_t(-1), i)) << "no value fits a negative max";
    uint16_t u = 0;
    EXPECT_TRUE(parse_decimal("65535", uint16_t(65535), u));
    EXPECT_EQ(u, 65535);
    // 65536 cut to 16 bits is 0, which lies within the limit, so a check made after narrowing
    // would let it through.
    EXPECT_FALSE(parse_decimal("65536", uint16_t(65535), u));
}

} // namespace

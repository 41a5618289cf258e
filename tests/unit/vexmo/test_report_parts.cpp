// SPDX-License-Identifier: MIT
// The pieces of vexmo report that take arbitrary input: escaping of any bytes, and plot axes
// for any float values.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "html_escape.h"
#include "svg_plot.h"

namespace {

using namespace std::string_literals;

TEST(HtmlEscape, AnyBytesGiveInertWellFormedText) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"A1234567", "A1234567"},
        {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
        {"a\"b&c", "a&quot;b&amp;c"},
        {"&amp;", "&amp;amp;"},
        {"Ω µ ✓ 😀", "Ω µ ✓ 😀"},                            // well-formed UTF-8 stays
        {"a\0b\x1b[31m\x7f"s, "a\uFFFDb\uFFFD[31m\uFFFD"}, // control characters
        {"\xff\xfe", "\uFFFD\uFFFD"},                      // not UTF-8
        {"\xc3", "\uFFFD"},                                // cut sequence at the end
        {"\xc3<", "\uFFFD&lt;"},                           // cut sequence before a markup character
        {"\xc0\xbc", "\uFFFD\uFFFD"},                      // overlong '<'
        {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},            // surrogate
        {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
        {"tab\tand\nline", "tab\tand\nline"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vexmo::html_escape(c.in), c.out) << c.in;
}

TEST(PlotAxis, EndsHoldEveryValueWithFewRoundTicks) {
    const struct {
        double min, max;
    } cases[] = {
        {0, 0},
        {5, 5},
        {-0.001, -0.001},
        {-2, 60},
        {0.1, 0.10000001},
        {1e-45, 1e-45},
        {-FLT_MAX, FLT_MAX},
        {FLT_MAX, FLT_MAX},
        {-999.9, 9999.9},
        {0, 479},
    };
    for (const auto &c : cases) {
        vexmo::axis_scale s = vexmo::nice_axis(c.min, c.max);
        EXPECT_TRUE(std::isfinite(s.lo) && std::isfinite(s.hi) && s.step > 0)
            << c.min << " " << c.max;
        EXPECT_LT(s.lo, s.hi) << c.min;
        EXPECT_LE(s.lo, c.min);
        EXPECT_GE(s.hi, c.max);
        double ticks = (s.hi - s.lo) / s.step;
        EXPECT_GE(ticks, 1) << c.min << " " << c.max;
        EXPECT_LE(ticks, 11) << c.min << " " << c.max;
        EXPECT_NEAR(ticks, std::round(ticks), 1e-6) << "ends on whole steps";
    }
    vexmo::axis_scale none = vexmo::nice_axis(INFINITY, -INFINITY); // no finite values
    EXPECT_EQ(none.lo, 0);
    EXPECT_EQ(none.hi, 1);
}

TEST(PlotAxis, TickLabelsShowTheStepsDigits) {
    EXPECT_EQ(vexmo::tick_label(20, 10), "20");
    EXPECT_EQ(vexmo::tick_label(0.30000000000000004, 0.1), "0.3");
    EXPECT_EQ(vexmo::tick_label(-1e-17, 0.1), "0.0");
    EXPECT_EQ(vexmo::tick_label(0.005, 0.005), "0.005");
    EXPECT_EQ(vexmo::tick_label(2e38, 1e38), "2e+38");
}

TEST(SvgPlot, NonFiniteValuesBreakTheLineAndAreNotDrawn) {
    vexmo::series_plot p;
    p.a = {1, NAN, 3, 4};
    p.b = {INFINITY, 2, 2, 2};
    p.marked = {false, true, false, false};
    p.a_title = "point_a (<SI>)";
    p.b_title = "point_b (S/m)";
    std::string svg = vexmo::svg_series_plot(p);
    // a: the single point 0 (doubled for its marker), then points 2 and 3.
    size_t first = svg.find("<polyline class=\"a\" points=\"");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(svg.find("<polyline class=\"a\"", first + 1), std::string::npos);
    EXPECT_EQ(svg.find("nan,"), std::string::npos);
    EXPECT_NE(svg.find("data-a=\"1 nan 3 4\""), std::string::npos);
    EXPECT_NE(svg.find("data-b=\"inf 2 2 2\""), std::string::npos);
    EXPECT_NE(svg.find("point_a (&lt;SI&gt;)"), std::string::npos);
    // Point 1 is marked; only its finite value b gets a square.
    EXPECT_EQ(svg.find("<rect", svg.find("<rect") + 1), std::string::npos);
    EXPECT_NE(svg.find("data-i=\"1\""), std::string::npos);
}

} // namespace

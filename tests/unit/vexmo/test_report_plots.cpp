// SPDX-License-Identifier: MIT
// The report's per-quantity plots read back from their SVG: every value in the histogram bar
// whose edges hold it, and every reading at the place of the time-of-day plot's mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "svg_histogram.h"
#include "svg_quantities.h"
#include "svg_read.h"
#include "svg_scale.h"
#include "svg_time_of_day.h"

namespace {

using svg_read::attr;
using svg_read::numbers;
using svg_read::tags;

// Each row expects drawn, not_positive and not_finite to add up to the number of values. Zero and
// negative values count as not_positive only on a log scale, since a linear one draws them. The
// ratio must exceed 100: 1 to 100 stays linear, 1 to 100.01 turns log. One value in ten may be
// left out for the sake of a log scale, two in ten may not.
TEST(ValueScale, LogOnlyBeyondTwoDecadesOfPositiveValues) {
    // These 101 values span 0.001 to 100, a ratio of 100000, yet linear is expected: a single
    // value near zero must not decide the scale for all the rest.
    std::vector<float> many_and_one_near_zero = {0.001f};
    for (int i = 1; i <= 100; ++i)
        many_and_one_near_zero.push_back(float(i));
    const struct {
        std::vector<float> values;
        bool log;
        size_t drawn, not_positive, not_finite;
    } cases[] = {
        {{1, 100}, false, 2, 0, 0},
        {{1, 100.01f}, true, 2, 0, 0},
        {{-5, 0.01f, 2, 3, 4, 5, 6, 7, 8, 9}, true, 9, 1, 0},
        {{-5, 0, 0.01f, 2, 3, 4, 5, 6, 7, 8}, false, 10, 0, 0}, // would leave out a fifth
        {{-5, 0, 1000}, false, 3, 0, 0}, // a single positive value spans nothing
        {many_and_one_near_zero, false, 101, 0, 0},
        {{NAN, INFINITY, -INFINITY}, false, 0, 0, 3},
        {{}, false, 0, 0, 0},
    };
    for (const auto &c : cases) {
        vexmo::value_scale s = vexmo::choose_scale(c.values);
        EXPECT_EQ(s.log, c.log) << testing::PrintToString(c.values);
        EXPECT_EQ(s.drawn, c.drawn) << testing::PrintToString(c.values);
        EXPECT_EQ(s.not_positive, c.not_positive) << testing::PrintToString(c.values);
        EXPECT_EQ(s.not_finite, c.not_finite) << testing::PrintToString(c.values);
    }
}

// Whether w is 1, 2 or 5 times a power of ten.
bool round_width(double w) {
    // Divides out the power of ten, leaving 1 up to 10. A width that rounding puts just below a
    // power of ten, such as 0.0999999999, floors to the exponent -2 and gives almost 10, which is
    // why 10 is accepted as well. A zero or negative width gives NaN, so the answer is false.
    double m = w / std::pow(10, std::floor(std::log10(w)));
    return std::fabs(m - 1) < 1e-6 || std::fabs(m - 2) < 1e-6 || std::fabs(m - 5) < 1e-6 ||
           std::fabs(m - 10) < 1e-6;
}

// Reads the edges and counts back from the drawn bars and counts the input again independently, so
// the bins and their drawing are checked together.
TEST(Histogram, EveryValueIsCountedInTheBarWhoseEdgesHoldIt) {
    std::vector<float> spread, outlier, decades;
    for (int i = 0; i < 200; ++i)
        spread.push_back(0.37f * float(i) - 30);
    for (int i = 0; i < 500; ++i)
        outlier.push_back(1 + float(i) / 500);
    outlier.push_back(-1e4f); // Freedman-Diaconis alone would make 10^5 bins
    for (int i = 0; i < 300; ++i)
        decades.push_back(std::pow(10.0f, float(i % 61) / 10 - 3)); // 1e-3 to 1e3
    // The log scale leaves out 0 and -2, and NaN is left out on either scale. Two values among
    // some 300 are too few to force a linear scale.
    decades.insert(decades.end(), {0, -2, NAN});
    const struct {
        const char *name;
        std::vector<float> values;
        bool log;
    } cases[] = {
        {"spread", spread, false},
        {"one outlier", outlier, false},
        {"decades, values <= 0 left out", decades, true},
        {"all the same", {7, 7, 7}, false},
        {"one value", {-0.001f}, false},
        {"not finite values left out", {1, 2, NAN, INFINITY, 3, -INFINITY, 2.5f}, false},
        {"the whole float range", {-FLT_MAX, 0, FLT_MAX}, false},
        {"subnormal", {1e-45f, 2e-45f, 3e-45f}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        vexmo::histogram h = vexmo::make_histogram(c.values);
        std::string svg = vexmo::svg_histogram(h, "Susc (<SI>)", c.name);
        EXPECT_EQ(attr(svg, "data-log"), c.log ? "1" : "0");
        EXPECT_NE(svg.find("Susc (&lt;SI&gt;)"), std::string::npos);
        std::vector<std::string> bars = tags(svg, "<rect class=\"bar\"");
        ASSERT_GE(bars.size(), 1u);
        ASSERT_LE(bars.size(), vexmo::max_histogram_bins);
        // Edges are read as double because they may lie beyond FLT_MAX or down among float's
        // subnormals.
        std::vector<double> lo, hi;
        std::vector<size_t> count;
        for (const auto &b : bars) {
            lo.push_back(std::stod(attr(b, "data-lo")));
            hi.push_back(std::stod(attr(b, "data-hi")));
            count.push_back(std::stoul(attr(b, "data-count")));
        }
        for (size_t i = 0; i < bars.size(); ++i) {
            EXPECT_LT(lo[i], hi[i]) << i;
            if (i + 1 < bars.size()) {
                // The shared edge must read back exactly equal. Any difference would leave a gap
                // or an overlap, where a value belongs to no bar or to two.
                EXPECT_EQ(hi[i], lo[i + 1]) << "bars " << i << " and " << i + 1 << " meet";
            }
            // Only inner bars must have a round width; the first and last are exempt. On a log
            // scale the width is measured in decades, so a bar from 1 to about 1.2589 is 0.1 wide.
            if (bars.size() > 2 && i > 0 && i + 1 < bars.size()) {
                EXPECT_TRUE(round_width(c.log ? std::log10(hi[i] / lo[i]) : hi[i] - lo[i]))
                    << lo[i] << " to " << hi[i];
            }
        }
        std::vector<size_t> want(bars.size(), 0);
        size_t drawn = 0;
        for (float f : c.values) {
            double v = f;
            if (!std::isfinite(v) || (c.log && v <= 0))
                continue;
            ++drawn;
            size_t i = 0;
            // Bars hold their lower edge but not their upper one, except the last, which holds
            // both. With bars 0 to 1 and 1 to 2, the value 1 belongs to the second and 2 does too.
            while (i < bars.size() &&
                   !(v >= lo[i] && (v < hi[i] || (i + 1 == bars.size() && v == hi[i]))))
                ++i;
            ASSERT_LT(i, bars.size()) << v << " is in no bar";
            ++want[i];
        }
        EXPECT_EQ(count, want);
        EXPECT_EQ(h.scale.drawn, drawn);
    }
    // With nothing finite to draw there are no bins, and the SVG must still be produced, without a
    // single rectangle.
    vexmo::histogram none = vexmo::make_histogram({NAN});
    EXPECT_TRUE(none.counts.empty());
    EXPECT_EQ(tags(vexmo::svg_histogram(none, "x", "x"), "<rect").size(), 0u);
}

// The plot's own mapping from seconds to x and from values to y, rebuilt from the numbers it
// publishes, so tests can work out where a reading belongs. On a log scale lo and hi are already
// exponents, and v must be positive.
struct mapping {
    double left, right, from, to, lo, hi, top, bottom;
    bool log;
    double x(double s) const { return left + (right - left) * (s - from) / (to - from); }
    double y(double v) const {
        double t = log ? std::log10(v) : v;
        // SVG's y grows downwards, so lo lands on bottom and hi on top. With log, lo -2, hi 2, top
        // 10 and bottom 110, the value 1 has t = 0 and lands at 110 - 2/4 * 100 = 60.
        return bottom - (t - lo) / (hi - lo) * (bottom - top);
    }
};

mapping mapping_of(const std::string &svg) {
    std::vector<double> x = numbers(attr(svg, "data-xmap")), y = numbers(attr(svg, "data-ymap"));
    // A fatal assertion needs a function returning void, so a wrong count is recorded here and an
    // all-zero mapping is returned instead of indexing past the end.
    EXPECT_EQ(x.size(), 4u);
    EXPECT_EQ(y.size(), 4u);
    if (x.size() != 4 || y.size() != 4)
        return {};
    return {x[0], x[1], x[2], x[3], y[0], y[1], y[2], y[3], attr(svg, "data-log") == "1"};
}

// The axis spans the readings' times in whole ticks, its labels those ticks.
TEST(TimeOfDay, TheAxisIsFittedToTheReadingsTimes) {
    struct case_t {
        std::vector<int32_t> seconds;
        int32_t from, to;
        const char *first_label, *last_label;
    } cases[] = {
        {{9 * 3600 + 5, 12 * 3600, 16 * 3600 + 59 * 60}, 9 * 3600, 17 * 3600, "09:00", "17:00"},
        {{10 * 3600 + 600}, 10 * 3600, 11 * 3600, "10:00", "11:00"}, // one reading: its hour
        {{0, 86399}, 0, 86400, "00:00", "24:00"},
        {{23 * 3600 + 1800, 86399}, 23 * 3600, 86400, "23:00", "24:00"},
        // A reading without a time of day does not widen the axis.
        {{-1, 14 * 3600, 14 * 3600 + 1}, 14 * 3600, 15 * 3600, "14:00", "15:00"},
    };
    for (const auto &c : cases) {
        vexmo::time_series s;
        s.seconds = c.seconds;
        s.values.assign(c.seconds.size(), 1.5f);
        std::string svg = vexmo::svg_time_of_day(s, vexmo::choose_scale(s.values), "Susc", "l");
        mapping m = mapping_of(svg);
        const std::string where = "from " + std::to_string(c.from);
        EXPECT_EQ(m.from, c.from) << where;
        EXPECT_EQ(m.to, c.to) << where;
        std::vector<std::string> labels;
        const std::string ax = svg.substr(svg.find("<g class=\"ax\">"));
        for (size_t at = ax.find("text-anchor=\"middle\">"); at != std::string::npos;
             at = ax.find("text-anchor=\"middle\">", at + 1)) {
            // The search text is 21 characters long, so this takes the five that follow it, enough
            // for "09:00". The colon test then drops centred labels that are not times.
            std::string text = ax.substr(at + 21, 5);
            if (text[2] == ':')
                labels.push_back(text);
        }
        ASSERT_GE(labels.size(), 2u) << where;
        EXPECT_LE(labels.size(), 9u) << where;
        EXPECT_EQ(labels.front(), c.first_label) << where;
        EXPECT_EQ(labels.back(), c.last_label) << where;
        for (int32_t sec : c.seconds)
            if (sec >= 0) {
                EXPECT_GE(m.x(sec), m.left) << where;
                EXPECT_LE(m.x(sec), m.right) << where;
            }
    }
}

// Of six readings four are drawn: the one at -1 has no time and the one at 43200 has no finite
// value. Dots keep the input order, so second 60 comes last, after 86399.
TEST(TimeOfDay, FewReadingsAreDotsAtTheirTimeAndValue) {
    vexmo::time_series s;
    s.seconds = {0, 3600, 86399, -1, 43200, 60};
    s.values = {1, 2.5f, 3, 4, NAN, -2};
    std::string svg =
        vexmo::svg_time_of_day(s, vexmo::choose_scale(s.values), "Susc (SI)", "label");
    EXPECT_EQ(attr(svg, "data-mode"), "dots");
    EXPECT_EQ(attr(svg, "data-drawn"), "4");
    mapping m = mapping_of(svg);
    EXPECT_LE(m.lo, -2);
    EXPECT_GE(m.hi, 3);
    auto dots = svg_read::moves(attr(tags(svg, "<path class=\"dots\"").at(0), "d"));
    ASSERT_EQ(dots.size(), 4u);
    size_t k = 0;
    for (size_t i = 0; i < s.values.size(); ++i) {
        if (s.seconds[i] < 0 || !std::isfinite(s.values[i]))
            continue;
        // The tolerance of 0.006 leaves room for coordinates rounded to two decimals, which are
        // off by at most 0.005.
        EXPECT_NEAR(dots[k].first, m.x(s.seconds[i]), 0.006) << i;
        EXPECT_NEAR(dots[k].second, m.y(s.values[i]), 0.006) << i;
        ++k;
    }
}

TEST(TimeOfDay, ManyReadingsAreOneBarPerMinuteFromItsLeastToItsLargestValue) {
    vexmo::time_series s;
    // Ordered by minute, so walking it matches the spans from left to right whatever order the
    // readings came in.
    std::map<int, std::pair<double, double>> minutes; // minute -> least, largest
    for (int i = 0; i < 5000; ++i) {
        // 7919 shares no factor with 86400, so the 5000 times are all different, out of order and
        // spread over the day.
        int when = (i * 7919) % 86400;
        float v = i % 97 == 0 ? 0 : std::pow(10.0f, float(i % 23) / 5 - 2); // log; zeros left out
        s.seconds.push_back(when);
        s.values.push_back(v);
        if (v > 0) {
            auto [it, fresh] = minutes.try_emplace(when / 60, v, v);
            it->second.first = std::min(it->second.first, double(v));
            it->second.second = std::max(it->second.second, double(v));
        }
    }
    std::string svg = vexmo::svg_time_of_day(s, vexmo::choose_scale(s.values), "Cond (%)", "l");
    EXPECT_EQ(attr(svg, "data-mode"), "minutes");
    mapping m = mapping_of(svg);
    ASSERT_TRUE(m.log);
    const std::string d = attr(tags(svg, "<path class=\"spans\"").at(0), "d");
    std::vector<std::vector<double>> spans; // "Mx yVy2" each
    for (size_t at = d.find('M'); at != std::string::npos; at = d.find('M', at + 1)) {
        // For the last segment find returns npos, and the huge length that results is cut by
        // substr to the end of the string.
        std::string seg = d.substr(at + 1, d.find('M', at + 1) - at - 1);
        seg[seg.find('V')] = ' ';
        spans.push_back(numbers(seg));
    }
    ASSERT_EQ(spans.size(), minutes.size());
    size_t k = 0;
    for (const auto &[minute, range] : minutes) {
        ASSERT_EQ(spans[k].size(), 3u);
        // Each bar stands at the middle of its minute: minute 0 is drawn at second 30. It starts
        // at the largest value and runs down to the least, and the two are equal for a minute with
        // one reading.
        EXPECT_NEAR(spans[k][0], m.x(minute * 60 + 30), 0.006) << minute;
        EXPECT_NEAR(spans[k][1], m.y(range.second), 0.006) << minute;
        EXPECT_NEAR(spans[k][2], m.y(range.first), 0.006) << minute;
        ++k;
    }
    EXPECT_EQ(svg_read::moves(attr(tags(svg, "<path class=\"means\"").at(0), "d")).size(),
              minutes.size());
}

// Cond is twice susc, so an expected value also shows which of the two fields it came from.
vexrec::meas_fields reading_at(int hour, int minute, int second, float susc,
                               const char *cond_unit) {
    vexrec::meas_fields f{};
    f.hour = uint8_t(hour);
    f.minute = uint8_t(minute);
    f.second = uint8_t(second);
    f.type = 1;
    f.susc = susc;
    f.cond = 2 * susc;
    f.susc_unit = "SI";
    f.cond_unit = cond_unit;
    return f;
}

TEST(Quantities, EachUnitApartAndReadingsWithNoTimeOfDayCountedAsLeftOut) {
    vexmo::quantity_table table;
    table.add(reading_at(23, 59, 59, 1, "Ohm.m"));
    table.add(reading_at(24, 0, 0, 2, "Ohm.m")); // fields as stored: no time of day
    table.add(reading_at(0, 60, 0, 3, "S/m"));
    table.add(reading_at(0, 0, 60, NAN, "S/m"));
    const auto &all = table.all();
    EXPECT_EQ(all[0].name, "Susc (SI)");
    // An hour of 24, a minute of 60 or a second of 60 each give -1, but the reading keeps its
    // place so that seconds and values stay aligned.
    EXPECT_EQ(all[0].readings.seconds, (std::vector<int32_t>{86399, -1, -1, -1}));
    EXPECT_EQ(all[3].name, "Cond (S/m)");
    EXPECT_EQ(all[3].readings.values.size(), 2u);
    EXPECT_EQ(all[4].name, "Res (Ohm.m)") << "Cond in Ohm.m is a resistivity";
    EXPECT_EQ(all[4].readings.values, (std::vector<float>{2, 4}));

    std::string html = vexmo::quantities_section(all);
    size_t susc = html.find("data-quantity=\"Susc (SI)\"");
    ASSERT_NE(susc, std::string::npos);
    // Cut to this one figure, so that another quantity's plot or note cannot satisfy the checks.
    std::string fig = html.substr(susc, html.find("</figure>", susc) - susc);
    EXPECT_EQ(attr(tags(fig, "<svg class=\"tod\"").at(0), "data-drawn"), "1");
    // Each reading is counted once: the NaN one also has no valid time but appears only as not
    // finite. With the one drawn, 1 + 1 + 2 gives the four readings.
    EXPECT_NE(fig.find("Not drawn: 1 reading not finite; 2 readings with no valid time of day."),
              std::string::npos)
        << fig;
    EXPECT_EQ(html.find("data-quantity=\"Cond (%)\""), std::string::npos) << "no readings, no plot";
}

} // namespace

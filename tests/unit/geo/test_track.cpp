// SPDX-License-Identifier: MIT
// Positions by time along a merged track, checked against a straight line at constant speed.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "track.h"

namespace {

using vexgeo::fix_kind;
using vexgeo::position;
using vexgeo::track;
using vexgeo::track_point;

// Point i of the line: 10 s apart, every coordinate and the height linear in time.
track_point on_line(int i) {
    return {1000.0 + 10 * i, 45.0 + 0.001 * i, 7.0 - 0.002 * i, 300.0 + 1.5 * i};
}

// The line's six points as three segments of two files would give them: out of order.
track line_track() {
    return track({on_line(4), on_line(5), on_line(0), on_line(1), on_line(3), on_line(2)});
}

TEST(Track, ExactAtItsPointsAndLinearBetweenThem) {
    const track line = line_track();
    ASSERT_EQ(line.size(), 6u);
    struct probe {
        double t;
        fix_kind kind;
        double at; // where on the line, in points
    };
    const probe probes[] = {
        {1000, fix_kind::exact, 0},
        {1030, fix_kind::exact, 3},
        {1050, fix_kind::exact, 5},
        {1029.9991, fix_kind::exact, 3}, // within a millisecond, either side
        {1030.0009, fix_kind::exact, 3},
        {999.9995, fix_kind::exact, 0},
        {1050.0005, fix_kind::exact, 5},
        {1030.002, fix_kind::interpolated, 3.0002},
        {1003.7, fix_kind::interpolated, 0.37},
        {1025, fix_kind::interpolated, 2.5},
        {1049.99, fix_kind::interpolated, 4.999},
    };
    for (const probe &p : probes) {
        SCOPED_TRACE(p.t);
        position got = line.at(p.t, 60);
        ASSERT_EQ(got.kind, p.kind);
        EXPECT_NEAR(got.lat, 45.0 + 0.001 * p.at, 1e-9);
        EXPECT_NEAR(got.lon, 7.0 - 0.002 * p.at, 1e-9);
        ASSERT_TRUE(got.ele.has_value());
        EXPECT_NEAR(*got.ele, 300.0 + 1.5 * p.at, 1e-9);
    }
}

TEST(Track, NothingOutsideTheTrackOrInAGap) {
    // 1000 and 1010, then 90 s without a point, then 1100.
    const track gappy({on_line(0), on_line(1), {1100, 46, 8, {}}});
    struct probe {
        double t, max_gap;
        fix_kind kind;
        double gap_s = 0;
    };
    const probe probes[] = {
        {999.99, 60, fix_kind::before_track},
        {-1e12, 60, fix_kind::before_track},
        {1100.01, 60, fix_kind::after_track},
        {1050, 60, fix_kind::in_gap, 90},
        {1050, 89.999, fix_kind::in_gap, 90},
        {1005, 9.999, fix_kind::in_gap, 10},
        {1050, 90, fix_kind::interpolated}, // a gap of exactly max_gap is no gap
        {1005, 60, fix_kind::interpolated},
        {1100, 0, fix_kind::exact}, // at a point, however far the neighbours
        {NAN, 60, fix_kind::no_time},
        {INFINITY, 60, fix_kind::no_time},
    };
    for (const probe &p : probes) {
        SCOPED_TRACE(testing::Message() << p.t << " max " << p.max_gap);
        position got = gappy.at(p.t, p.max_gap);
        EXPECT_EQ(got.kind, p.kind);
        EXPECT_EQ(got.gap_s, p.gap_s);
    }
    // Between a point with a height and one without, the height is unknown.
    position between = gappy.at(1050, 90);
    EXPECT_NEAR(between.lat, 45.001 + (46 - 45.001) * 40 / 90, 1e-9);
    EXPECT_FALSE(between.ele.has_value());
    EXPECT_EQ(track({}).at(1000, 60).kind, fix_kind::before_track);
}

TEST(Track, AmongPointsOfOneTimeTheFirstGivenWins) {
    const track doubled({{1000, 1, 1, {}},
                         {1010, 2, 2, {}},
                         {1010, 9, 9, {}}, // the same time again, from another file
                         {1020, 3, 3, {}},
                         {1000, 8, 8, {}}});
    ASSERT_EQ(doubled.size(), 5u);
    position at = doubled.at(1010, 60);
    EXPECT_EQ(at.kind, fix_kind::exact);
    EXPECT_EQ(at.lat, 2);
    EXPECT_EQ(doubled.at(1000, 60).lat, 1);
    // As a neighbour on either side too.
    EXPECT_NEAR(doubled.at(1005, 60).lat, 1.5, 1e-9);
    EXPECT_NEAR(doubled.at(1015, 60).lat, 2.5, 1e-9);
}

TEST(Track, LongitudeGoesTheShortWayAcrossTheAntimeridian) {
    const track crossing({{0, 0, 179.9, {}}, {10, 0, -179.9, {}}});
    EXPECT_NEAR(crossing.at(2.5, 60).lon, 179.95, 1e-9);
    EXPECT_NEAR(crossing.at(7.5, 60).lon, -179.95, 1e-9);
    EXPECT_NEAR(std::fabs(crossing.at(5, 60).lon), 180, 1e-9);
}

// Enough points to grow the block several times; a copy and a cut each keep their own.
TEST(TrackPoints, KeepEveryPointAndHeightThroughGrowthCopiesAndCuts) {
    vexgeo::track_points points;
    const size_t n = 5000;
    for (size_t i = 0; i < n; ++i)
        ASSERT_TRUE(points.push_back(i % 3 ? on_line(int(i)) : track_point{double(i), 1, 2, {}}));
    vexgeo::track_points copy = points;
    points.truncate(10);
    ASSERT_EQ(points.size(), 10u);
    ASSERT_EQ(copy.size(), n);
    for (size_t i = 0; i < n; ++i) {
        const track_point want = i % 3 ? on_line(int(i)) : track_point{double(i), 1, 2, {}};
        const track_point got = copy[i];
        ASSERT_EQ(got.t, want.t);
        ASSERT_EQ(got.lat, want.lat);
        ASSERT_EQ(got.lon, want.lon);
        ASSERT_EQ(got.ele, want.ele) << i;
    }
    EXPECT_EQ(points[9].ele, copy[9].ele);
    vexgeo::track_points moved = std::move(copy);
    ASSERT_EQ(moved.size(), n);
    const double last = moved[n - 1].t;
    EXPECT_EQ(track(std::move(moved)).at(last, 60).kind, fix_kind::exact);
}

TEST(Track, PositionTexts) {
    struct text_case {
        fix_kind kind;
        double gap_s;
        const char *text;
    };
    const text_case cases[] = {
        {fix_kind::exact, 0, "exact"},
        {fix_kind::interpolated, 0, "interpolated"},
        {fix_kind::before_track, 0, "before the track"},
        {fix_kind::after_track, 0, "after the track"},
        {fix_kind::in_gap, 125.4, "in a gap of 125 s"},
        {fix_kind::in_gap, 124.5, "in a gap of 125 s"},
        {fix_kind::no_time, 0, "no time"},
    };
    for (const text_case &c : cases) {
        position p;
        p.kind = c.kind;
        p.gap_s = c.gap_s;
        EXPECT_EQ(vexgeo::position_text(p), c.text);
    }
}

} // namespace

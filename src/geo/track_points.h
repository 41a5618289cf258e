// SPDX-License-Identifier: MIT
// The timed points of GPS tracks as they are held: 32 bytes each, a missing height as a NaN (a
// height read is always finite), in one block grown in place, so that a season's track at 1 Hz
// costs little more than its points.
#ifndef VEXGEO_TRACK_POINTS_H
#define VEXGEO_TRACK_POINTS_H

#include <cstddef>
#include <initializer_list>
#include <optional>

namespace vexgeo {

struct track_point {
    double t;                  // UTC, seconds since 1970-01-01T00:00:00Z, fractions kept
    double lat, lon;           // degrees, WGS 84
    std::optional<double> ele; // metres
};

// One point as held: the same numbers, the height NaN when there is none.
struct held_point {
    double t, lat, lon, ele;
};
static_assert(sizeof(held_point) == 32);

class track_points {
public:
    track_points() = default;
    track_points(std::initializer_list<track_point> points);
    track_points(const track_points &other);
    track_points(track_points &&other) noexcept;
    track_points &operator=(track_points other) noexcept;
    ~track_points();

    // false, nothing changed, when there is no memory for one more point.
    bool push_back(const track_point &p);
    // Drops the points from n on (n at most size()).
    void truncate(size_t n);
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    track_point operator[](size_t i) const;

    held_point *begin() { return data_; }
    held_point *end() { return data_ + size_; }
    const held_point *begin() const { return data_; }
    const held_point *end() const { return data_ + size_; }

private:
    bool grow();
    held_point *data_ = nullptr;
    size_t size_ = 0, capacity_ = 0;
};

} // namespace vexgeo

#endif

// SPDX-License-Identifier: MIT
// The block is grown with realloc: for a large block the C library moves its pages rather than
// copying them (mremap on Linux), so growing never holds the old block beside the new one.
#include "track_points.h"

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace vexgeo {

// Keeps points in a single malloc block owned by one object, extended by push_back through grow
// and freed by the destructor. Points move as raw bytes in realloc and memcpy, hence this
// assertion. An empty list may hold a null block, which realloc and free both accept.
static_assert(std::is_trivially_copyable_v<held_point>);

track_points::track_points(std::initializer_list<track_point> points) {
    for (const track_point &p : points)
        if (!push_back(p))
            throw std::bad_alloc();
}

track_points::track_points(const track_points &other) {
    // malloc(0) may return null, which would look like a failed allocation below.
    if (other.size_ == 0)
        return;
    data_ = static_cast<held_point *>(std::malloc(other.size_ * sizeof(held_point)));
    if (!data_)
        throw std::bad_alloc();
    std::memcpy(data_, other.data_, other.size_ * sizeof(held_point));
    size_ = capacity_ = other.size_;
}

track_points::track_points(track_points &&other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

// The argument is already a separate object, so a copy that throws leaves this one untouched; the
// old block is freed when other is destroyed.
track_points &track_points::operator=(track_points other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    return *this;
}

track_points::~track_points() { std::free(data_); }

bool track_points::grow() {
    const size_t max = SIZE_MAX / sizeof(held_point);
    if (capacity_ == max)
        return false;
    // Capacity goes 0, 1024, 2048 and so on, stopping at max so that the byte count cannot
    // overflow.
    const size_t capacity = capacity_ < 1024 ? 1024 : capacity_ > max / 2 ? max : capacity_ * 2;
    void *grown = std::realloc(data_, capacity * sizeof(held_point));
    // A failed realloc leaves the old block valid, so data_ is replaced only after this check.
    if (!grown)
        return false;
    data_ = static_cast<held_point *>(grown);
    capacity_ = capacity;
    return true;
}

bool track_points::push_back(const track_point &p) {
    if (size_ == capacity_ && !grow())
        return false;
    data_[size_++] = {p.t, p.lat, p.lon, p.ele ? *p.ele : NAN};
    return true;
}

// Capacity is kept, so later points reuse the room.
void track_points::truncate(size_t n) {
    if (n < size_)
        size_ = n;
}

track_point track_points::operator[](size_t i) const {
    const held_point &h = data_[i];
    return {h.t, h.lat, h.lon, std::isnan(h.ele) ? std::nullopt : std::optional<double>(h.ele)};
}

} // namespace vexgeo

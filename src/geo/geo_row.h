// SPDX-License-Identifier: MIT
// What both writers check of a row and write of a point.
#ifndef VEXGEO_GEO_ROW_H
#define VEXGEO_GEO_ROW_H

#include <span>
#include <string>
#include <vector>

#include "geo_writers.h"

namespace vexgeo {

// Throws std::invalid_argument when fields and columns differ in number, or the point is out
// of range or not finite.
void check_row(const std::vector<column> &columns, std::span<const std::string> fields,
               const point_fix &where);

// Appends the shortest text that reads back to v (finite).
void append_double(std::string &out, double v);

// Appends lon, lat and ele when there is one, joined by commas.
void append_coordinates(std::string &out, const point_fix &where);

// On destruction, cuts out back to the size it had at construction unless kept: a writer that
// throws leaves no half a piece behind.
class append_scope {
public:
    explicit append_scope(std::string &out) : out_(out), size_(out.size()) {}
    append_scope(const append_scope &) = delete;
    append_scope &operator=(const append_scope &) = delete;
    ~append_scope() {
        if (!kept_)
            out_.resize(size_);
    }
    void keep() { kept_ = true; }

private:
    std::string &out_;
    size_t size_;
    bool kept_ = false;
};

} // namespace vexgeo

#endif

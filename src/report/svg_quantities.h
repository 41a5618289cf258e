// SPDX-License-Identifier: MIT
// The report's readings per quantity: a quantity is one value under one unit label (Susc in SI,
// CGS or %; Cond in S/m or %, Res in Ohm.m). No value is converted: the units only label the
// instrument's numbers, so each quantity gets plots of its own.
#ifndef VEXMO_SVG_QUANTITIES_H
#define VEXMO_SVG_QUANTITIES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "meas_record.h"
#include "svg_time_of_day.h"

namespace vexmo {

struct quantity {
    std::string name; // "Susc (SI)", "Res (Ohm.m)"
    time_series readings;
};

// The quantities in a fixed order (Susc SI, CGS, %; Cond S/m, Res Ohm.m, Cond %), each filled
// by add; units the decoder does not name come last, one quantity each.
class quantity_table {
public:
    quantity_table();
    // Adds a reading's Susc and Cond to their quantities; returns their slots in all().
    std::pair<size_t, size_t> add(const vexrec::meas_fields &f);
    const std::vector<quantity> &all() const { return list_; }

private:
    size_t slot(bool cond, const std::string &unit);
    std::vector<quantity> list_;
};

// Seconds since midnight of the reading's time, -1 when its fields make no time of day.
int32_t time_of_day(const vexrec::meas_fields &f);

// The section with a histogram and a time-of-day plot of every quantity that has readings.
std::string quantities_section(const std::vector<quantity> &quantities);

} // namespace vexmo

#endif

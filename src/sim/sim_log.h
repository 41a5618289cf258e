// SPDX-License-Identifier: MIT
// A measurement log as the instrument holds it: entry table and file system.
#ifndef VEXSIM_SIM_LOG_H
#define VEXSIM_SIM_LOG_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "civil_time.h"

namespace vexsim {

struct log_entry {
    uint32_t value = 0; // 0: no record
    uint8_t flags = 0;  // bit 0: note
    bool operator==(const log_entry &) const = default;
};

using file_map = std::map<std::string, std::vector<uint8_t>>;

struct sim_log {
    std::vector<log_entry> entries;
    file_map files;
    // Identity that a saved folder may carry; options given on the command line win.
    std::optional<std::string> serial;
    std::optional<std::string> fw;
    std::optional<uint32_t> model_rev;
    std::optional<civil_time> time;
};

inline constexpr int max_entries = 65536;
inline constexpr size_t max_name = 32; // the name field of a file request

// "meas/meas%.4d.dat", or "meas/last.dat" for -1.
std::string record_name(int index);

} // namespace vexsim

#endif

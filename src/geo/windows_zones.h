// SPDX-License-Identifier: MIT
// The zone of the zone database that stands for each of Windows' own zones, so that a time read
// on Windows follows the same rules as on Linux.
#ifndef VEXGEO_WINDOWS_ZONES_H
#define VEXGEO_WINDOWS_ZONES_H

#include <span>
#include <string_view>

namespace vexgeo {

struct windows_zone {
    std::string_view windows, database;
};

// The database's name for a Windows zone given by its registry key name ("W. Europe Standard
// Time" gives "Europe/Berlin"), "" for a name not in the table.
std::string_view database_zone_of_windows_zone(std::string_view key_name);
// The whole table, sorted by the Windows name.
std::span<const windows_zone> windows_zone_table();

} // namespace vexgeo

#endif

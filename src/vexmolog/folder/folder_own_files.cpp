// SPDX-License-Identifier: MIT
#include "folder_own_files.h"

#include "folder_lock.h"

namespace vexmo {

namespace fs = std::filesystem;

// Brings both paths to canonical form, takes target relative to the folder and looks up its first
// part among the folder's own names. Comparing resolved paths is what catches a link or a ".."
// that leads back into the folder.
std::string folder_own_file(const fs::path &dir, const fs::path &target) {
    static const char *const own[] = {
        "log.json",         "entries.csv",    "SHA256SUMS",   "readings.csv",  "series.csv",
        "readings.geojson", "series.geojson", "readings.kml", "readings.xlsx", "readings.gpkg",
        lock_file_name,     "meas",           "tracks"};
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(fs::absolute(dir, ec), ec);
    if (ec)
        return {};
    // Resolves the links and ".." in every part that exists, the last one too.
    const fs::path where = fs::weakly_canonical(fs::absolute(target, ec), ec);
    if (ec)
        return {};
    // With folder /d, /d/meas/a.dat gives meas/a.dat and /x gives ../x, which lies outside.
    const fs::path inside = where.lexically_relative(folder);
    if (inside.empty() || *inside.begin() == "..")
        return {};
    if (inside == ".")
        return ".";
    // Only the first part counts, so "meas" covers whatever is under it, while sub/log.json does
    // not match.
    const fs::path first = *inside.begin();
    for (const char *name : own)
        if (first == name) {
            const std::u8string text = inside.generic_u8string();
            return std::string(text.begin(), text.end());
        }
    return {};
}

} // namespace vexmo

// SPDX-License-Identifier: MIT
#include "track_file.h"

#include <vector>

#include "gpx.h"

namespace vexmo {

// Passes a track's bytes from the file reader to the caller and hashes them on the way, so the
// digest covers the file only once finish() has drained the rest.
file_read track_file::open(const std::filesystem::path &path, std::string &problem) {
    return file_.open(path, vexgeo::max_gpx_bytes, problem);
}

std::ptrdiff_t track_file::read(char *buffer, size_t room, std::string &why) {
    const std::ptrdiff_t n = file_.read(buffer, room, why);
    if (n > 0)
        hash_.add(buffer, size_t(n));
    return n;
}

bool track_file::finish(std::string &sha256, std::string &why) {
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        // Goes through the class's own read(), so the drained bytes are hashed too.
        const std::ptrdiff_t n = read(buffer.data(), buffer.size(), why);
        if (n < 0)
            return false;
        if (n == 0)
            break;
    }
    sha256 = hash_.hex();
    return true;
}

} // namespace vexmo

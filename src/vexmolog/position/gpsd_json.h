// SPDX-License-Identifier: MIT
// gpsd's JSON reports turned into fixes: a TPV with a 2D or 3D fix is one, with the number of
// satellites used that the latest SKY report gave.
#ifndef VEXMO_GPSD_JSON_H
#define VEXMO_GPSD_JSON_H

#include <optional>
#include <string>
#include <string_view>

#include "fix.h"

namespace vexmo {

class gpsd_reader {
public:
    // One report line. A fix for a TPV of mode 2 or 3 with a time and a place; none for other
    // reports. problem is set for a line that is no JSON object or a TPV that cannot be read.
    std::optional<fix> take(std::string_view line, std::string &problem);
    // True after a TPV of mode 0 or 1 (no fix), until a fix comes.
    bool lost() const { return lost_; }

private:
    std::optional<int> satellites_;
    bool lost_ = false;
};

// The request that starts gpsd's reports on a connection, line end included.
inline constexpr const char *gpsd_watch_request = "?WATCH={\"enable\":true,\"json\":true}\n";

} // namespace vexmo

#endif

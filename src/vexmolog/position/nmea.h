// SPDX-License-Identifier: MIT
// NMEA 0183 sentences of a receiver turned into fixes: RMC gives the date, time and place, GGA
// the height and satellites used, GSA the fix mode, GST the error estimates. A sentence is taken
// only with a matching checksum.
#ifndef VEXMO_NMEA_H
#define VEXMO_NMEA_H

#include <optional>
#include <string>
#include <string_view>

#include "fix.h"

namespace vexmo {

class nmea_reader {
public:
    // One sentence ("$GPRMC,...*hh", line end or not). A fix when this sentence completes one
    // (the RMC and GGA of one time both seen, or a valid RMC followed by another time), and the
    // same fix again, completed, when the GST of its time follows. A sentence it cannot take
    // leaves problem set (and no fix).
    std::optional<fix> take(std::string_view line, std::string &problem);
    // The fix still held (an RMC whose GGA never came), when the input ends.
    std::optional<fix> flush();
    // True after an RMC that reported no valid fix (status V), until a valid one.
    bool lost() const { return lost_; }

private:
    struct epoch {
        double tod = -1; // seconds of the UTC day
        std::optional<fix> rmc;
        bool gga = false;
        std::optional<double> alt;
        std::optional<int> satellites;
        int quality = -1;
    };
    std::optional<fix> complete(epoch &e);
    std::optional<fix> given_; // the last fix given, for a GST that follows it
    epoch now_;
    int mode_ = 0;
    std::optional<double> eph_, epv_;
    double gst_tod_ = -1;
    bool lost_ = false;
};

// The checksum of a sentence holds: the XOR of the bytes between '$' and '*' is the two hex
// digits after '*'. body receives those bytes.
bool nmea_checksum_ok(std::string_view line, std::string_view &body);

} // namespace vexmo

#endif

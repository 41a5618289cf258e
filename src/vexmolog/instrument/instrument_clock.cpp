// SPDX-License-Identifier: MIT
#include "instrument_clock.h"

#include <cstdio>

#include "exit_codes.h"
#include "instrument.h"
#include "messages.h"
#include "nlohmann/json.hpp"
#include "vexmoint.h"

namespace vexmo {

// Checks a requested clock setting, then applies it and reports the instrument's time beside the
// computer's. The check must come first: instrument_clock ignores the parser's result, and a text
// that fails to parse leaves wanted all zero. Failures are said through error, and out is written
// only on success.
bool clock_setting_valid(const std::string &set) {
    M17_time_rec wanted{};
    if (!set.empty() && set != "now" && !parse_civil_time(set, wanted)) {
        error("--set takes now or a time as \"YYYY-MM-DD HH:MM:SS\" (2000 to 2099), not \"" + set +
              "\"");
        return false;
    }
    return true;
}

int instrument_clock(session &s, const std::string &set, bool as_text, std::string &out) {
    using nlohmann::json;
    M17_time_rec wanted{};
    if (!set.empty()) {
        // The time for "now" is taken here, just before it is sent, so that it is not already old.
        if (set == "now")
            wanted = host_local_now();
        else
            parse_civil_time(set, wanted);
        int32_t r = logged("set clock to " + iso_of(wanted), vexmo_set_time(s.handle(), &wanted));
        if (r != 0) {
            error("setting the clock failed: " + explain(r));
            return exit_command;
        }
    }
    M17_time_rec t{};
    int32_t r = logged("read clock", vexmo_get_time(s.handle(), &t));
    // Read straight after the instrument's answer, before the result is even checked, so that
    // little besides the link's delay enters the offset.
    M17_time_rec host = host_local_now();
    if (r != 0) {
        error("reading the clock failed: " + explain(r));
        return exit_command;
    }
    if (!as_text) {
        json j = {{"link", s.conn()},
                  {"serial", s.serial()},
                  {"instrument", iso_of(t)},
                  {"computer", iso_of(host)},
                  {"offset_s", clock_offset_s(t, host)},
                  {"set", set.empty() ? json(nullptr) : json(iso_of(wanted))},
                  {"schema", "vexmo.clock/1"}};
        // With replace, bytes that are not valid UTF-8 in the strings become U+FFFD; the default
        // handler would throw.
        out = j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
        return exit_ok;
    }
    char text[256];
    // The + flag prints the sign both ways: an instrument 3 s ahead shows +3 s, one behind -3 s.
    std::snprintf(text, sizeof text, "Instrument: %s\nComputer:   %s\nOffset:     %+lld s\n",
                  iso_of(t).c_str(), iso_of(host).c_str(), (long long)clock_offset_s(t, host));
    out = text;
    return exit_ok;
}

} // namespace vexmo

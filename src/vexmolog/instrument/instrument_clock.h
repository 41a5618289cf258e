// SPDX-License-Identifier: MIT
// vexmo clock: the instrument's clock beside this computer's, set first when asked, as the
// vexmo.clock/1 JSON document or as text.
#ifndef VEXMO_INSTRUMENT_CLOCK_H
#define VEXMO_INSTRUMENT_CLOCK_H

#include <string>

#include "session.h"

namespace vexmo {

// set: empty (show only), "now" (this computer's local time) or "YYYY-MM-DD HH:MM:SS". False,
// said through the thread's messages, for anything else.
bool clock_setting_valid(const std::string &set);

// Sets the clock of the instrument on s as set says (a valid setting), reads it and writes the
// document or text to out. exit_ok, or exit_command with the cause said.
int instrument_clock(session &s, const std::string &set, bool as_text, std::string &out);

} // namespace vexmo

#endif

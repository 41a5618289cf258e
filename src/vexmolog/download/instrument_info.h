// SPDX-License-Identifier: MIT
// vexmo info: what the instrument says about itself, as the vexmo.info/1 JSON document or as the
// text vexmo info prints.
#ifndef VEXMO_INSTRUMENT_INFO_H
#define VEXMO_INSTRUMENT_INFO_H

#include <string>

#include "session.h"

namespace vexmo {

// Asks the instrument on s for everything info shows and writes it to out: the JSON document
// (with its schema member, as dump(2) writes it, and a newline) or the text lines. Every read
// that fails is said through the thread's messages and left null. exit_ok, or exit_command when
// any read failed (out is whole all the same).
int instrument_info(session &s, bool as_text, std::string &out);

} // namespace vexmo

#endif

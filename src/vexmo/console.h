// SPDX-License-Identifier: MIT
// What every command of the program shares: the global options, and messages ("vexmo: ...")
// on stderr, the -v command log among them.
#ifndef VEXMO_CONSOLE_H
#define VEXMO_CONSOLE_H

#include <cstdint>
#include <string>

#include "messages.h"

namespace vexmo {

struct global_options {
    std::string conn; // empty: the first USB instrument
    bool quiet = false;
    bool verbose = false;
};

global_options &options();

// True when stderr is a terminal and --quiet is off: progress may be drawn there.
bool show_progress();
bool stdin_is_terminal();

// Prints messages as "vexmo: <text>" on stderr, each made safe with terminal_safe (file names
// and texts from a folder or an instrument can hold escape sequences): errors always, notes
// unless --quiet, traces with -v.
class console_sink : public message_sink {
public:
    void message(message_level level, const std::string &text) override;
    bool verbose() const override;
};

} // namespace vexmo

#endif

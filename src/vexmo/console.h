// SPDX-License-Identifier: MIT
// What every command shares: the global options, messages on stderr, the -v command log.
#ifndef VEXMO_CONSOLE_H
#define VEXMO_CONSOLE_H

#include <cstdint>
#include <string>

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

// Every message goes through terminal_safe: file names and texts from a folder or an
// instrument can hold escape sequences.
// "vexmo: <text>" on stderr, always.
void error(const std::string &text);
// "vexmo: <text>" on stderr unless --quiet.
void note(const std::string &text);

// With -v: "vexmo: <what> -> <result> (<meaning>)" on stderr. Returns result.
int32_t logged(const std::string &what, int32_t result);

// The library's text for a result, with what a user can do about it where there is something.
std::string explain(int32_t result);

} // namespace vexmo

#endif

// SPDX-License-Identifier: MIT
// vexmo's exit statuses; scripts rely on them, so values never change meaning.
#ifndef VEXMO_EXIT_CODES_H
#define VEXMO_EXIT_CODES_H

namespace vexmo {

enum exit_code : int {
    exit_ok = 0,
    exit_failure = 1,       // local files, a refused verification, anything not below
    exit_usage = 2,         // bad command line
    exit_no_instrument = 3, // nothing to connect to
    exit_connect = 4,       // the link or the identification failed
    exit_command = 5,       // the instrument failed a command
    exit_incomplete = 6,    // records missing or damaged: a download, export or report
};

} // namespace vexmo

#endif

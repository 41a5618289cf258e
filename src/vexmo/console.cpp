// SPDX-License-Identifier: MIT
#include "console.h"

#include <cstdio>

#include "terminal_text.h"
#include "vexmoint.h"

#ifdef _WIN32
#include <io.h>
// The Microsoft C runtime has these two calls under underscored names; mapping them lets the
// terminal checks below be written once.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace vexmo {

// Holds the one set of global options for the process and writes the messages that depend on them
// to stderr. The options are created on the first call and handed out by reference, so what one
// caller sets is seen by the message functions afterwards. Texts pass through terminal_safe on
// their way out, whereas explain only builds a string and leaves the printing to its caller.
global_options &options() {
    static global_options o;
    return o;
}

bool show_progress() { return !options().quiet && isatty(fileno(stderr)); }

bool stdin_is_terminal() { return isatty(fileno(stdin)); }

void error(const std::string &text) {
    std::fprintf(stderr, "vexmo: %s\n", terminal_safe(text).c_str());
}

void note(const std::string &text) {
    if (!options().quiet)
        std::fprintf(stderr, "vexmo: %s\n", terminal_safe(text).c_str());
}

// Hands result back unchanged, so a call can be wrapped in it without altering the flow, whether
// or not -v is on.
int32_t logged(const std::string &what, int32_t result) {
    if (options().verbose)
        std::fprintf(stderr, "vexmo: %s -> %d (%s)\n", terminal_safe(what).c_str(), result,
                     terminal_safe(vexmo_strerror(result)).c_str());
    return result;
}

std::string explain(int32_t result) {
    std::string text = vexmo_strerror(result);
    // Hints are appended to the library's own text, and a result without a case here keeps that
    // text alone.
    switch (result) {
    case VEXMO_LINK_ERR_PERMISSION:
#ifdef _WIN32
        text += "; check that no other program uses the port";
#else
        text += "; install the udev rule (60-vexmoint.rules in lib/udev/rules.d) and plug the "
                "instrument in again, or add your user to the dialout group";
#endif
        break;
    case VEXMO_LINK_ERR_BUSY:
        text += "; close the other program that has the instrument open";
        break;
    case VEXMO_NO_ANSWER:
        text += "; check the cable and that the instrument is switched on";
        break;
    default:
        break;
    }
    return text;
}

} // namespace vexmo

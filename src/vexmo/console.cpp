// SPDX-License-Identifier: MIT
#include "console.h"

#include <cstdio>

#include "console_write.h"
#include "terminal_text.h"

#ifdef _WIN32
#  include <io.h>
#  define isatty _isatty
#  define fileno _fileno
#else
#  include <unistd.h>
#endif

namespace vexmo {

global_options &options() {
    // Built on the first call and then shared, so a change made through the returned reference, as
    // the double-click run makes to conn, is seen by later callers.
    static global_options o;
    return o;
}

bool show_progress() { return !options().quiet && isatty(fileno(stderr)); }

bool stdin_is_terminal() { return isatty(fileno(stdin)); }

void console_sink::message(message_level level, const std::string &text) {
    // Quiet drops notes alone; errors and traces still pass.
    if (level == message_level::note && options().quiet)
        return;
    console_write(stderr, "vexmo: " + terminal_safe(text) + "\n");
}

bool console_sink::verbose() const { return options().verbose; }

} // namespace vexmo

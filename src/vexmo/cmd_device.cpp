// SPDX-License-Identifier: MIT
// vexmo list, info and clock: what is attached and what it says about itself, as text or as
// one JSON document.
#include <cstdio>
#include <string_view>

#include "commands.h"
#include "console.h"
#include "console_write.h"
#include "exit_codes.h"
#include "library_run.h"
#include "vexmolog.h"

namespace vexmo {

// Three commands ask the library about instruments and return its result as the exit code. Each
// fills an options struct from the library's defaults, then sets the verbosity, the text or JSON
// format and two callbacks: one writes the answer to stdout, the other passes messages to say. The
// callbacks capture nothing and ignore the user pointer, so they can be plain function pointers.
int cmd_list(bool bluetooth, bool as_json) {
    library_run lib;
    if (!lib.started()) {
        error("the transport did not start");
        return exit_connect;
    }
    vexmolog_list_options o;
    vexmolog_list_defaults(&o);
    o.verbose = options().verbose;
    o.format = as_json ? VEXMOLOG_INFO_JSON : VEXMOLOG_INFO_TEXT;
    o.bluetooth = bluetooth;
    // Bluetooth lines come from the discovery's thread, one call at a time.
    o.text = [](const char *text, int64_t length, void *) {
        // The text comes with its length, so the view is built from both and no terminator is
        // relied on.
        console_write(stdout, std::string_view(text, size_t(length)));
        // Discovery can go on for a while, so each piece is pushed out as it comes, even into a
        // pipe.
        std::fflush(stdout);
    };
    o.message = [](int32_t level, const char *text, void *) { say(message_level(level), text); };
    return vexmolog_list(&o);
}

int cmd_info(bool as_json) {
    library_run lib;
    vexmolog_info_options o;
    vexmolog_info_defaults(&o);
    o.verbose = options().verbose;
    o.format = as_json ? VEXMOLOG_INFO_JSON : VEXMOLOG_INFO_TEXT;
    o.text = [](const char *text, int64_t length, void *) {
        console_write(stdout, std::string_view(text, size_t(length)));
    };
    o.message = [](int32_t level, const char *text, void *) { say(message_level(level), text); };
    return vexmolog_info(options().conn.c_str(), &o);
}

int cmd_clock(const std::string &set, bool as_json) {
    vexmolog_clock_options o;
    vexmolog_clock_defaults(&o);
    o.verbose = options().verbose;
    o.format = as_json ? VEXMOLOG_INFO_JSON : VEXMOLOG_INFO_TEXT;
    // This borrows the caller's string, which outlives the library call below.
    o.set = set.c_str();
    o.text = [](const char *text, int64_t length, void *) {
        std::fwrite(text, 1, size_t(length), stdout);
    };
    o.message = [](int32_t level, const char *text, void *) { say(message_level(level), text); };
    library_run lib;
    return vexmolog_clock(options().conn.c_str(), &o);
}

} // namespace vexmo

// SPDX-License-Identifier: MIT
// vexmo print: the library's printout (vexmolog.h) on stdout, its messages on stderr.
#include <cstdio>

#include "commands.h"
#include "console.h"
#include "vexmolog.h"

namespace vexmo {

namespace {

void on_text(const char *text, int64_t length, void *) {
    std::fwrite(text, 1, size_t(length), stdout);
}

void on_message(int32_t level, const char *text, void *) {
    std::fflush(stdout); // the records printed so far come before what is said of the next
    say(message_level(level), text);
}

} // namespace

int cmd_print(const std::string &path) {
    vexmolog_print_options o;
    vexmolog_print_defaults(&o);
    o.verbose = options().verbose;
    o.text = on_text;
    o.message = on_message;
    return vexmolog_print(path.c_str(), &o);
}

} // namespace vexmo

// SPDX-License-Identifier: MIT
// vexmo report: the library's report (vexmolog.h) with the program's messages.
#include "commands.h"
#include "console.h"
#include "vexmolog.h"

namespace vexmo {

namespace {

void on_message(int32_t level, const char *text, void *) { say(message_level(level), text); }

} // namespace

int cmd_report(const std::string &dir, const std::string &out_file) {
    vexmolog_report_options o;
    vexmolog_report_defaults(&o);
    o.verbose = options().verbose;
    o.message = on_message;
    return vexmolog_report(dir.c_str(), out_file.c_str(), &o);
}

} // namespace vexmo

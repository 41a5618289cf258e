// SPDX-License-Identifier: MIT
// vexmo export: the library's export (vexmolog.h) with the program's messages.
#include "commands.h"
#include "console.h"
#include "vexmolog.h"

namespace vexmo {

namespace {

// Turns the typed export options into the library's options struct, runs the export and returns
// its result as the exit code.
void on_message(int32_t level, const char *text, void *) { say(message_level(level), text); }

} // namespace

int cmd_export(const std::string &dir, const std::string &format, const typed_time &time) {
    vexmolog_export_options o;
    vexmolog_export_defaults(&o);
    // Any word other than csv or json, a misspelt one included, selects both outputs.
    o.format = format == "csv"    ? VEXMOLOG_EXPORT_CSV
               : format == "json" ? VEXMOLOG_EXPORT_JSON
                                  : VEXMOLOG_EXPORT_ALL;
    o.verbose = options().verbose;
    o.message = on_message;
    // An option not typed leaves the library's default in place.
    if (time.utc_offset)
        o.utc_offset = time.utc_offset->c_str();
    if (time.tz)
        o.tz = time.tz->c_str();
    o.no_clock_correction = time.no_clock_correction;
    return vexmolog_export(dir.c_str(), &o);
}

} // namespace vexmo

// SPDX-License-Identifier: MIT
// The C ABI of vexmolog.h for the commands that rebuild a downloaded folder's own files:
// arguments checked, messages to the caller's callback, exceptions stopped here.
#include <cstddef>

#include "abi_support.h"
#include "exit_codes.h"
#include "folder_export.h"
#include "messages.h"
#include "sized_options.h"
#include "vexmolog.h"

namespace {

using namespace vexmo;

int32_t export_with(const char *dir, const vexmolog_export_options &o) {
    callback_sink<vexmolog_export_options> sink(o);
    message_scope scope(&sink);
    time_choice time;
    if (!time_from_c(o.utc_offset, o.tz, o.no_clock_correction, time))
        return VEXMOLOG_BAD_ARGUMENT;
    const export_format format = o.format == VEXMOLOG_EXPORT_CSV    ? export_format::csv
                                 : o.format == VEXMOLOG_EXPORT_JSON ? export_format::json
                                                                    : export_format::all;
    try {
        return export_folder(dir, format, time, true);
    } catch (const std::exception &ex) {
        error(ex.what());
    } catch (...) {
    }
    return VEXMOLOG_FAILED;
}

} // namespace

extern "C" {

int32_t vexmolog_export_defaults_sized(vexmolog_export_options *options, int32_t size) {
    return fill_sized_defaults(options, size, sizeof(vexmolog_export_options))
               ? VEXMOLOG_OK
               : VEXMOLOG_BAD_ARGUMENT;
}

int32_t vexmolog_export(const char *dir, const vexmolog_export_options *options) {
    vexmolog_export_options o;
    if (!dir || !take_sized(options, o) || o.format < VEXMOLOG_EXPORT_ALL ||
        o.format > VEXMOLOG_EXPORT_JSON)
        return VEXMOLOG_BAD_ARGUMENT;
    return export_with(dir, o);
}

} // extern "C"

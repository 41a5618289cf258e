// SPDX-License-Identifier: MIT
// The C ABI of vexmolog.h for the commands that write a downloaded folder's files:
// arguments checked, messages to the caller's callback, exceptions stopped here.
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "abi_support.h"
#include "exit_codes.h"
#include "folder_export.h"
#include "folder_geotag.h"
#include "messages.h"
#include "report_html.h"
#include "sized_options.h"
#include "utf8_path.h"
#include "vexmolog.h"

namespace {

using namespace vexmo;

// Expects options that vexmolog_export has already copied and range-checked. The message scope
// opens before the time settings are parsed, so whatever is reported about them reaches the caller
// too.
int32_t export_with(const char *dir, const vexmolog_export_options &o) {
    callback_sink<vexmolog_export_options> sink(o);
    message_scope scope(&sink);
    time_choice time;
    if (!time_from_c(o.utc_offset, o.tz, o.no_clock_correction, time))
        return VEXMOLOG_BAD_ARGUMENT;
    // Everything other than CSV and JSON falls through to all. A new format constant therefore
    // needs its own branch here as well as a wider range check in vexmolog_export, or it would
    // export every format.
    const export_format format = o.format == VEXMOLOG_EXPORT_CSV    ? export_format::csv
                                 : o.format == VEXMOLOG_EXPORT_JSON ? export_format::json
                                                                    : export_format::all;
    try {
        return export_folder(utf8_path(dir), format, time, true);
    } catch (const std::exception &ex) {
        // Must stay inside the message scope: the exception's text reaches the caller only through
        // the callback, since the return value is the same for every exception.
        error(ex.what());
    } catch (...) {
    }
    return VEXMOLOG_FAILED;
}

// Flattens the per-kind map into the fixed fields of the C struct. A null target means the caller
// does not want this tally, and is skipped.
void copy_tally(const position_tally &from, vexmolog_geotag_tally *to) {
    if (!to)
        return;
    // The map may lack kinds that did not occur, and from is const, so a missing key is looked up
    // with find and counted as 0. With 10 rows of which 4 are exact and 6 in a gap, the other four
    // kinds come out as 0.
    auto of = [&](vexgeo::fix_kind k) {
        auto it = from.by_kind.find(k);
        return it == from.by_kind.end() ? int64_t(0) : int64_t(it->second);
    };
    to->rows = int64_t(from.rows);
    to->exact = of(vexgeo::fix_kind::exact);
    to->interpolated = of(vexgeo::fix_kind::interpolated);
    to->before_track = of(vexgeo::fix_kind::before_track);
    to->after_track = of(vexgeo::fix_kind::after_track);
    to->in_gap = of(vexgeo::fix_kind::in_gap);
    to->no_time = of(vexgeo::fix_kind::no_time);
}

// Runs the geotagging with checked arguments and returns two separate tallies, one for readings
// and one for series. Either pointer may be null.
int32_t geotag_with(const char *dir, const std::vector<std::string> &tracks,
                    const vexmolog_geotag_options &o, vexmolog_geotag_tally *readings,
                    vexmolog_geotag_tally *series) {
    callback_sink<vexmolog_geotag_options> sink(o);
    message_scope scope(&sink);
    time_choice time;
    if (!time_from_c(o.utc_offset, o.tz, o.no_clock_correction, time))
        return VEXMOLOG_BAD_ARGUMENT;
    try {
        position_tally r, s;
        const int32_t rc = geotag_folder(utf8_path(dir), tracks, o.max_gap_s, time, r, s);
        // Copied before rc is looked at, so a run that returns a failure code still reports what
        // it counted. If geotag_folder throws, these lines are skipped and the tallies keep the
        // zeros set by vexmolog_geotag.
        copy_tally(r, readings);
        copy_tally(s, series);
        return rc;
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
    // The range test relies on VEXMOLOG_EXPORT_ALL being the lowest format constant and
    // VEXMOLOG_EXPORT_JSON the highest.
    if (!dir || !take_sized(options, o) || o.format < VEXMOLOG_EXPORT_ALL ||
        o.format > VEXMOLOG_EXPORT_JSON)
        return VEXMOLOG_BAD_ARGUMENT;
    return export_with(dir, o);
}

int32_t vexmolog_geotag_defaults_sized(vexmolog_geotag_options *options, int32_t size) {
    if (!fill_sized_defaults(options, size, sizeof(vexmolog_geotag_options)))
        return VEXMOLOG_BAD_ARGUMENT;
    // Has to follow the fill, which would otherwise overwrite it. vexmolog_geotag applies the same
    // default when options is null, so the two must be changed together.
    options->max_gap_s = default_max_gap_s;
    return VEXMOLOG_OK;
}

int32_t vexmolog_geotag(const char *dir, const char *const *tracks, int32_t track_count,
                        const vexmolog_geotag_options *options, vexmolog_geotag_tally *readings,
                        vexmolog_geotag_tally *series) {
    // Cleared ahead of the argument checks, so even a refused call leaves zeros rather than the
    // caller's old numbers.
    for (vexmolog_geotag_tally *t : {readings, series})
        if (t)
            *t = vexmolog_geotag_tally{};
    vexmolog_geotag_options o;
    if (!dir || !tracks || track_count <= 0 || !take_sized(options, o))
        return VEXMOLOG_BAD_ARGUMENT;
    // With no options struct there is no caller's gap to respect, so the default goes in. A gap
    // given in a struct is not replaced here, and 0 is a valid value that passes the check below.
    if (!options)
        o.max_gap_s = default_max_gap_s;
    // The same bound as --max-gap's; NaN fails both comparisons.
    if (!(o.max_gap_s >= 0 && o.max_gap_s <= max_max_gap_s))
        return VEXMOLOG_BAD_ARGUMENT;
    std::vector<std::string> paths;
    // Every path is checked before any work starts: with track_count 3 and a null at index 2, the
    // call is refused and the folder is not touched.
    for (int32_t i = 0; i < track_count; ++i) {
        if (!tracks[i])
            return VEXMOLOG_BAD_ARGUMENT;
        paths.emplace_back(tracks[i]);
    }
    // geotag_with has its own handlers, but they cover only the geotagging itself; this one
    // catches what its setup before them may throw.
    try {
        return geotag_with(dir, paths, o, readings, series);
    } catch (...) {
        return VEXMOLOG_FAILED;
    }
}

int32_t vexmolog_report_defaults_sized(vexmolog_report_options *options, int32_t size) {
    return fill_sized_defaults(options, size, sizeof(vexmolog_report_options))
               ? VEXMOLOG_OK
               : VEXMOLOG_BAD_ARGUMENT;
}

// Writes one report over one or more folders. A null out is allowed and reaches write_report as an
// empty string.
int32_t vexmolog_report_folders(const char *const *dirs, int32_t dir_count, const char *out,
                                const vexmolog_report_options *options) {
    vexmolog_report_options o;
    if (!dirs || dir_count < 1 || !take_sized(options, o))
        return VEXMOLOG_BAD_ARGUMENT;
    std::vector<std::string> texts;
    for (int32_t i = 0; i < dir_count; ++i) {
        if (!dirs[i])
            return VEXMOLOG_BAD_ARGUMENT;
        texts.emplace_back(dirs[i]);
    }
    // Set up only after the arguments have passed, so a refusal above yields a code without any
    // message.
    callback_sink<vexmolog_report_options> sink(o);
    message_scope scope(&sink);
    try {
        return write_report(texts, out ? out : "");
    } catch (const std::exception &ex) {
        error(ex.what());
    } catch (...) {
    }
    return VEXMOLOG_FAILED;
}

int32_t vexmolog_report(const char *dir, const char *out, const vexmolog_report_options *options) {
    // The address of the parameter serves as an array of one element, so a single folder takes the
    // same path as many.
    return dir ? vexmolog_report_folders(&dir, 1, out, options) : VEXMOLOG_BAD_ARGUMENT;
}

} // extern "C"

// SPDX-License-Identifier: MIT
// vexmo geotag: the library's geotag (vexmolog.h) with the program's messages, and the summary
// of how the rows were placed on stdout.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "console.h"
#include "console_write.h"
#include "exit_codes.h"
#include "vexmolog.h"

namespace vexmo {

namespace {

void on_message(int32_t level, const char *text, void *) { say(message_level(level), text); }

void print_summary(const char *what, const vexmolog_geotag_tally &t, double max_gap_s) {
    char gap[64];
    std::snprintf(gap, sizeof gap, "in a gap longer than %g s", max_gap_s);
    std::string line = std::string(what) + ": " + std::to_string(t.exact + t.interpolated) +
                       " of " + std::to_string(t.rows) + " with a position (" +
                       std::to_string(t.exact) + " exact, " + std::to_string(t.interpolated) +
                       " interpolated)";
    std::string reasons;
    const std::pair<int64_t, std::string> without[] = {{t.before_track, "before the track"},
                                                       {t.after_track, "after the track"},
                                                       {t.in_gap, gap},
                                                       {t.no_time, "no UTC time"}};
    for (const auto &[n, reason] : without)
        if (n)
            reasons += (reasons.empty() ? "" : ", ") + std::to_string(n) + " " + reason;
    if (!reasons.empty())
        line += "; " + std::to_string(t.rows - t.exact - t.interpolated) + " without: " + reasons;
    console_write(stdout, line + "\n");
}

} // namespace

int cmd_geotag(const geotag_args &args) {
    vexmolog_geotag_options o;
    vexmolog_geotag_defaults(&o);
    o.max_gap_s = args.max_gap_s;
    o.verbose = options().verbose;
    o.message = on_message;
    if (args.typed.utc_offset)
        o.utc_offset = args.typed.utc_offset->c_str();
    if (args.typed.tz)
        o.tz = args.typed.tz->c_str();
    o.no_clock_correction = args.typed.no_clock_correction;
    std::vector<const char *> tracks;
    for (const auto &t : args.tracks)
        tracks.push_back(t.c_str());
    vexmolog_geotag_tally readings{}, series{};
    const int32_t rc = vexmolog_geotag(args.dir.c_str(), tracks.data(), int32_t(tracks.size()), &o,
                                       &readings, &series);
    // Only a geotag that rewrote the files placed any row.
    if (rc == exit_ok || rc == exit_incomplete) {
        print_summary("readings", readings, args.max_gap_s);
        print_summary("series points", series, args.max_gap_s);
        std::fflush(stdout);
    }
    return rc;
}

} // namespace vexmo

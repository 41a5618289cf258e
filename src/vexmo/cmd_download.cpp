// SPDX-License-Identifier: MIT
// vexmo download: the library's download (vexmolog.h) with the program's signals, progress
// line and messages.
#include <memory>

#include "clock_zone.h"
#include "commands.h"
#include "console.h"
#include "exit_codes.h"
#include "library_run.h"
#include "log_json.h"
#include "progress.h"
#include "saved_log.h"
#include "stop_request.h"
#include "utf8_path.h"
#include "vexmolog.h"

namespace vexmo {

namespace {

// What the download's callbacks draw and print on the program's console.
struct download_view {
    std::unique_ptr<progress_line> bar; // made at the first report, when the total is known

    static void on_progress(int64_t done, int64_t total, int64_t bytes, void *user) {
        auto *self = static_cast<download_view *>(user);
        if (!self->bar)
            self->bar = std::make_unique<progress_line>("records", total);
        self->bar->update(done, bytes);
    }

    static void on_message(int32_t level, const char *text, void *user) {
        auto *self = static_cast<download_view *>(user);
        if (self->bar)
            self->bar->clear();
        say(message_level(level), text);
    }
};

// When the clock offset this download measured looks like another time zone and no zone was
// chosen (now or stored with the folder), the likely cause and the options that fit it.
void note_other_zone(const std::string &folder, const time_choice &given) {
    nlohmann::json log;
    std::string problem;
    if (read_saved_log(folder, log, problem) != saved_log::ok)
        return;
    if (zone_chosen(given.given ? given : stored_time_choice(log)))
        return;
    if (auto it = log.find(log_member::instrument); it != log.end())
        if (std::string n = other_zone_note(*it); !n.empty())
            note(n);
}

} // namespace

int cmd_download(const download_args &args) {
    // The USB watch the whole run: a re-plugged instrument is found on any port.
    library_run lib;
    if (!lib.started()) {
        error("the transport did not start");
        return exit_connect;
    }
    download_view view;
    stop_request stop;
    vexmolog_download_options o;
    vexmolog_download_defaults(&o);
    o.force = args.force;
    o.wait_s = args.wait_s;
    o.verbose = options().verbose;
    o.progress = download_view::on_progress;
    o.message = download_view::on_message;
    o.user = &view;
    o.cancel = stop.flag();
    // Given, they time the rows as they are written and are kept in log.json.
    if (args.typed.utc_offset)
        o.utc_offset = args.typed.utc_offset->c_str();
    if (args.typed.tz)
        o.tz = args.typed.tz->c_str();
    o.no_clock_correction = args.typed.no_clock_correction;
    char folder[4096] = "";
    int32_t rc = vexmolog_download(options().conn.c_str(), args.dir.c_str(), &o, folder,
                                   int32_t(sizeof folder));
    if (args.folder_out)
        *args.folder_out = folder;
    if (view.bar)
        view.bar->clear();
    if (*folder && (rc == exit_ok || rc == exit_incomplete))
        note_other_zone(folder, args.time);
    return rc;
}

} // namespace vexmo

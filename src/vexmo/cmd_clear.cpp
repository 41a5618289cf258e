// SPDX-License-Identifier: MIT
// vexmo clear --verified: the library's verified clear (vexmolog.h) with the program's question
// on the terminal, progress line and messages.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include "commands.h"
#include "console.h"
#include "console_write.h"
#include "exit_codes.h"
#include "library_run.h"
#include "progress.h"
#include "vexmolog.h"

namespace vexmo {

namespace {

// What the clear's callbacks draw, ask and print on the program's console.
struct clear_view {
    std::unique_ptr<progress_line> bar; // one per read of the whole table

    static void on_progress(int64_t done, int64_t total, int64_t bytes, void *user) {
        auto *self = static_cast<clear_view *>(user);
        if (!self->bar)
            self->bar = std::make_unique<progress_line>("entry table", total);
        self->bar->update(done, bytes);
        if (done >= total) {
            self->bar->clear();
            self->bar.reset();
        }
    }

    static void on_message(int32_t level, const char *text, void *user) {
        auto *self = static_cast<clear_view *>(user);
        if (self->bar)
            self->bar->clear();
        say(message_level(level), text);
    }

    static int32_t confirmed(const char *serial, int64_t records, const char *dir, void *) {
        console_write(stderr, std::string("Clear the log of ") + serial + "? Its " +
                                  std::to_string(records) + " records match " + dir +
                                  ". Type yes to clear: ");
        std::string answer;
        return std::getline(std::cin, answer) && answer == "yes";
    }
};

} // namespace

int cmd_clear(const std::string &dir, bool yes) {
    // A folder that is none is the library's to say, before anything else.
    std::error_code ec;
    if (!yes && !stdin_is_terminal() && std::filesystem::is_directory(dir, ec)) {
        error("clear asks for confirmation on a terminal; pass --yes to clear without asking");
        return exit_usage;
    }
    library_run lib;
    clear_view view;
    vexmolog_clear_options o;
    vexmolog_clear_defaults(&o);
    o.verbose = options().verbose;
    o.confirm = yes ? nullptr : clear_view::confirmed;
    o.progress = clear_view::on_progress;
    o.message = clear_view::on_message;
    o.user = &view;
    int32_t rc = vexmolog_clear_verified(options().conn.c_str(), dir.c_str(), &o);
    if (view.bar)
        view.bar->clear();
    return rc;
}

} // namespace vexmo

// SPDX-License-Identifier: MIT
// vexmo live: the library's live download (vexmolog.h) with the program's signals, a state
// line, and each reading sent to the line clients as it is saved.
#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "console.h"
#include "console_write.h"
#include "exit_codes.h"
#include "library_run.h"
#include "line_server.h"
#include "stop_request.h"
#include "vexmolog.h"

namespace vexmo {

namespace {

// Runs a live download and passes each reading on. The command may start a line server, then hands
// the library a live_view as the user pointer, and the static callbacks cast it back. Each reading
// goes to the server, if there is one, and to stdout; the state line is redrawn in place on
// stderr. The drawn flag ties the callbacks together: a message first wipes the state line, and
// the next state report draws it again.
struct live_view {
    line_server *server = nullptr;
    bool on_terminal = false;
    bool drawn = false;

    void clear() {
        // Goes back to the first column and erases to the end of the line, leaving the cursor
        // there for the next text.
        if (drawn)
            std::fputs("\r\033[K", stderr);
        drawn = false;
    }

    static void on_reading(const vexmolog_live_reading *r, void *user) {
        auto *self = static_cast<live_view *>(user);
        if (self->server)
            self->server->send(r->line);
        // Standard output carries the same lines, for a pipe or a serial port.
        console_write(stdout, std::string(r->line) + "\n");
        std::fflush(stdout);
    }

    static void on_state(int64_t readings, int32_t linked, const char *fix, void *user) {
        auto *self = static_cast<live_view *>(user);
        // Off a terminal nothing is drawn, so drawn stays false and clear writes no escape codes
        // into a file or pipe.
        if (!self->on_terminal)
            return;
        std::string text = std::to_string(readings) + " readings saved, instrument " +
                           (linked ? "linked" : "not linked");
        if (*fix)
            text += std::string(", ") + fix;
        // The port is negative when the server sends over UDP only, and then there are no TCP
        // clients to count.
        if (self->server && self->server->port() >= 0)
            text += ", " + std::to_string(self->server->clients()) + " TCP clients on port " +
                    std::to_string(self->server->port());
        std::fprintf(stderr, "\r\033[K%s", text.c_str());
        self->drawn = true;
    }

    static void on_message(int32_t level, const char *text, void *user) {
        auto *self = static_cast<live_view *>(user);
        self->clear();
        say(message_level(level), text);
    }
};

} // namespace

int cmd_live(const live_args &args) {
    library_run lib;
    if (!lib.started()) {
        error("the transport did not start");
        return exit_connect;
    }
    std::unique_ptr<line_server> server;
    // Either outlet is enough to need a server; a negative tcp_port with no UDP target leaves the
    // pointer null.
    if (args.tcp_port >= 0 || !args.udp.empty()) {
        line_server_config c;
        c.bind = args.bind;
        c.tcp_port = args.tcp_port;
        c.udp = args.udp;
        std::string problem;
        server = line_server::start(c, problem);
        if (!server) {
            error(problem);
            return exit_usage;
        }
        if (server->port() >= 0)
            note("sending each reading to TCP clients on " + args.bind + " port " +
                 std::to_string(server->port()));
    }
    live_view view;
    // Borrowed: server is declared before view and lives until after the library call.
    view.server = server.get();
    view.on_terminal = show_progress();
    stop_request stop;
    vexmolog_live_options o;
    vexmolog_live_defaults(&o);
    o.wait_s = args.wait_s;
    o.poll_ms = args.poll_ms;
    o.position = args.position.empty() ? nullptr : args.position.c_str();
    o.max_gap_s = args.max_gap_s;
    o.verbose = options().verbose;
    o.reading = live_view::on_reading;
    o.state = live_view::on_state;
    o.message = live_view::on_message;
    o.user = &view;
    o.cancel = stop.flag();
    char folder[4096] = "";
    int32_t rc =
        vexmolog_live(options().conn.c_str(), args.dir.c_str(), &o, folder, int32_t(sizeof folder));
    // Removes the last state line so that it does not run into whatever is printed next.
    view.clear();
    // A stop asked for by the user is how live ends: the folder is whole, so that is success.
    if (rc == exit_incomplete && stop.requested())
        return exit_ok;
    return rc;
}

} // namespace vexmo

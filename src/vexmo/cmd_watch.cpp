// SPDX-License-Identifier: MIT
// vexmo watch: downloads every instrument that appears, on USB or on a -c link, into
// ROOT/<serial>, several at once, and again when one comes back; Ctrl-C ends every download
// with its folder consistent.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <system_error>
#include <thread>

#include "commands.h"
#include "conn_target.h"
#include "console.h"
#include "exit_codes.h"
#include "messages.h"
#include "stop_request.h"
#include "utf8_path.h"
#include "vexmoint.h"
#include "vexmolog.h"
#include "watch_board.h"
#include "watch_download.h"
#include "watch_plan.h"
#include "watch_usb.h"

namespace vexmo {

namespace {

using clock_type = std::chrono::steady_clock;

// A -c link that did not answer is tried again after this long; one that did is looked at as
// often, to tell when it goes away and comes back.
constexpr auto link_retry = std::chrono::seconds(3);
// The USB list is read on every USB event and at least this often, in case one was missed.
constexpr int poll_ms = 1000;

struct worker {
    std::string conn;
    bool usb = false;
    bool probe = false;       // only looks whether the instrument on a -c link is still there
    usb_link_events at_start; // a USB link's events when it started
    std::atomic<bool> finished{false};
    bool answered = false; // a probe's finding
    watch_outcome out;
    std::thread thread;
};

// A -c link: present after a download ran on it, until it stops answering.
struct link_state {
    std::string conn;
    bool present = false;
    bool told_waiting = false;
    clock_type::time_point next_try{};
};

class watcher {
public:
    watcher(watch_usb &usb, watch_board &board, const stop_request &stop)
        : usb_(usb), board_(board), stop_(stop) {}

    void add_link(const std::string &conn) { links_.push_back({conn}); }

    int run() {
        while (!stop_.requested()) {
            reap();
            start_usb();
            start_links();
            usb_.wait(stop_.requested() ? 0 : poll_ms);
        }
        for (auto &w : workers_)
            w->thread.join();
        reap();
        return summary();
    }

private:
    void start(const std::string &conn, bool usb, bool probe, usb_link_events at_start = {}) {
        auto w = std::make_unique<worker>();
        w->conn = conn;
        w->usb = usb;
        w->probe = probe;
        w->at_start = at_start;
        worker *p = w.get();
        const volatile int32_t *cancel = stop_.flag();
        p->thread = std::thread([this, p, cancel] {
            if (p->probe)
                p->answered = instrument_answers(p->conn);
            else
                p->out = watch_download(p->conn, board_, cancel);
            p->finished = true;
            usb_.wake();
        });
        workers_.push_back(std::move(w));
    }

    bool running(const std::string &conn) const {
        for (const auto &w : workers_)
            if (w->conn == conn)
                return true;
        return false;
    }

    void reap() {
        for (auto it = workers_.begin(); it != workers_.end();) {
            worker &w = **it;
            if (!w.finished) {
                ++it;
                continue;
            }
            if (w.thread.joinable())
                w.thread.join();
            if (w.usb)
                finish_usb(w);
            else
                finish_link(w);
            it = workers_.erase(it);
        }
    }

    void record(const watch_outcome &out, const std::string &conn) {
        const std::string name = out.serial.empty() ? conn : out.serial;
        if (out.connected && !out.serial.empty()) {
            std::string what =
                out.result == VEXMOLOG_OK ? "complete" : vexmolog_strerror(out.result);
            board_.announce(name, "done: " + std::to_string(out.done) + " of " +
                                      std::to_string(out.total) + " records in " + out.folder +
                                      " (" + what + ")");
        }
        results_[name] = out;
    }

    void finish_usb(worker &w) {
        if (!usb_plan_.ended(w.conn, w.at_start, w.out.connected, clock_type::now()))
            return;
        if (!w.out.connected)
            board_.message(w.conn, message_level::error, "cannot connect: " + w.out.cause);
        record(w.out, w.conn);
    }

    void finish_link(worker &w) {
        for (auto &l : links_) {
            if (l.conn != w.conn)
                continue;
            l.next_try = clock_type::now() + link_retry;
            if (w.probe) {
                l.present = w.answered;
            } else if (w.out.connected) {
                l.present = true;
                l.told_waiting = false;
                record(w.out, w.conn);
            } else if (!l.told_waiting) {
                board_.announce(l.conn, "waiting for the instrument (" + w.out.cause + ")");
                l.told_waiting = true;
            }
        }
    }

    void start_usb() {
        const std::vector<usb_link> here = usb_.attached();
        std::vector<usb_link> usb_running;
        for (const auto &w : workers_)
            if (w->usb)
                usb_running.push_back({w->conn, w->at_start});
        for (const auto &conn : usb_plan_.due(here, usb_running, clock_type::now())) {
            if (stop_.requested())
                return;
            if (running(conn)) // also a -c link
                continue;
            const auto l = std::find_if(here.begin(), here.end(),
                                        [&](const usb_link &h) { return h.conn == conn; });
            start(conn, true, false, l->events);
        }
    }

    void start_links() {
        const auto now = clock_type::now();
        for (auto &l : links_)
            if (!running(l.conn) && now >= l.next_try && !stop_.requested())
                start(l.conn, false, l.present);
    }

    // What each instrument's last download left; 0 when each of them was complete.
    int summary() const {
        bool all_complete = true;
        for (const auto &[name, out] : results_) {
            const bool complete = out.connected && out.result == VEXMOLOG_OK;
            all_complete = all_complete && complete;
            if (out.folder.empty())
                board_.announce(
                    name, std::string("at the stop: nothing saved (") +
                              (out.connected ? vexmolog_strerror(out.result) : out.cause) + ")");
            else
                board_.announce(name, "at the stop: " + std::to_string(out.done) + " of " +
                                          std::to_string(out.total) + " records in " + out.folder +
                                          (complete ? ", complete" : ", incomplete"));
        }
        return all_complete ? exit_ok : exit_incomplete;
    }

    watch_usb &usb_;
    watch_board &board_;
    const stop_request &stop_;
    std::list<std::unique_ptr<worker>> workers_;
    std::vector<link_state> links_;
    watch_plan usb_plan_;
    std::map<std::string, watch_outcome> results_; // each instrument's last download
};

// The message of a connection string the library cannot parse, as every other command's connect
// gives it; empty for one it can. Called before the library starts: its connect then parses the
// string and stops at the transport not running, so no link opens.
std::string malformed_because(const std::string &conn) {
    int32_t handle = -1;
    if (vexmo_connect(conn.c_str(), &handle, 1) == 0) {
        vexmo_disconnect(handle);
        return "";
    }
    const int32_t cause = vexmo_last_error();
    if (cause != VEXMO_LINK_ERR_CONN_STRING && cause != VEXMO_LINK_ERR_TOO_LONG)
        return "";
    return "cannot connect to " + conn + ": " + explain(cause);
}

} // namespace

int cmd_watch(const watch_args &args) {
    namespace fs = std::filesystem;
    std::vector<std::string> links;
    for (const auto &typed : args.conns) {
        std::string conn, why;
        if (!resolve_conn(typed, conn, why)) {
            error(why);
            return exit_usage;
        }
        // Tried again every few seconds, a string no connect can use would only ever wait.
        if (why = malformed_because(conn); !why.empty()) {
            error(why);
            return exit_usage;
        }
        links.push_back(conn);
    }
    std::error_code ec;
    if (!args.root.empty()) {
        fs::create_directories(utf8_path(args.root), ec);
        if (!ec)
            fs::current_path(utf8_path(args.root), ec);
        if (ec) {
            error("cannot use the folder " + args.root + ": " + ec.message());
            return exit_failure;
        }
    }
    watch_usb usb;
    if (!usb.started()) {
        error("the transport did not start");
        return exit_connect;
    }
    if (!usb.watching())
        note("the USB watch did not start; looking for USB instruments every second instead");
    watch_board board(show_progress());
    stop_request stop;
    watcher w(usb, board, stop);
    for (const auto &conn : links)
        w.add_link(conn);
    board.announce("watch", "waiting for instruments in " + path_utf8(fs::current_path(ec)) +
                                " (Ctrl-C stops)");
    return w.run();
}

} // namespace vexmo

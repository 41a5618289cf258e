// SPDX-License-Identifier: MIT
#include "live.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "download.h"
#include "exit_codes.h"
#include "folder_geo.h"
#include "live_track.h"
#include "messages.h"
#include "position_source.h"
#include "meas_record.h"
#include "saved_folder.h"
#include "saved_log.h"
#include "session.h"
#include "utc_time.h"
#include "vexmoint.h"
#include "utf8_path.h"

namespace vexmo {

namespace {

using clock = std::chrono::steady_clock;

// The poll reads one slice of the entry table, where the table ends now. It only decides when
// to look: what is fetched comes from the download's own reading of the count and the table.
// A table changing elsewhere is still found by the full look taken every full_look.
constexpr auto full_look = std::chrono::seconds(30);
constexpr uint32_t slice = M21_LOG_ENTRIES_PER_SLICE;

// What the poll expects to read: the slice as the table the download saved shows it, entries
// past the table holding no record (value 0). After a look that found nothing new, the slice
// that led to it is taken as it is, so an instrument that shows something else there is not
// looked at again until the slice changes.
struct slice_poll {
    uint32_t first = 0;
    std::vector<log_entry> expected = std::vector<log_entry>(slice);
    std::vector<log_entry> last = std::vector<log_entry>(slice);

    void expect(const std::vector<vexrec::entry_row> &table) {
        first = uint32_t(table.size()) / slice * slice;
        std::memset(expected.data(), 0, sizeof(log_entry) * slice);
        for (uint32_t i = 0; i < slice && first + i < table.size(); ++i) {
            expected[i].value = int32_t(table[first + i].value);
            expected[i].flags = table[first + i].flags;
        }
    }
    void accept_last() { expected = last; }

    static bool same(const log_entry &a, const log_entry &b) {
        return a.value == b.value && a.flags == b.flags;
    }

    // True when the slice read differs from the one expected: time to look. result receives
    // the command's result; a failed read tells nothing.
    bool changed(int32_t handle, int32_t &result) {
        std::vector<log_entry> now(slice);
        result = logged("read log entries from " + std::to_string(first),
                        vexmo_get_meas_log_entry_list(handle, int32_t(first), now.data(), 1));
        if (result != 0)
            return false;
        last = now;
        return !std::equal(now.begin(), now.end(), expected.begin(), same);
    }
};

bool cancelled(const volatile int32_t *cancel) {
    return cancel && __atomic_load_n(cancel, __ATOMIC_RELAXED) != 0;
}

std::vector<vexrec::entry_row> table_of(const fs::path &dir) {
    std::vector<vexrec::entry_row> rows;
    std::string problem;
    if (!read_entries(dir, rows, problem))
        rows.clear();
    return rows;
}

std::string json_text(const std::string &s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\')
            out += '\\', out += char(c);
        else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else
            out += char(c);
    }
    return out + "\"";
}

std::string json_number(float v) {
    if (!std::isfinite(v))
        return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", double(v));
    return text;
}

// The readings the download just saved: every record whose checksum line is new or changed.
// The fix in force at t: the last one at or before it.
std::optional<fix> fix_at(const std::vector<fix> &fixes, double t) {
    auto it = std::upper_bound(fixes.begin(), fixes.end(), t,
                               [](double v, const fix &f) { return v < f.t; });
    if (it == fixes.begin())
        return std::nullopt;
    return *std::prev(it);
}

void report_new(const fs::path &dir, const checksum_map &before, const live_request &rq,
                const std::vector<fix> &fixes, int64_t &taken) {
    const checksum_map after = read_checksums(dir);
    nlohmann::json log;
    std::string problem;
    std::vector<std::string> problems;
    if (read_saved_log(dir, log, problem) != saved_log::ok)
        log = nlohmann::json::object();
    const folder_geo geo = folder_geo::load(dir, log, nullptr, problems);
    std::vector<vexrec::entry_row> rows;
    read_entries(dir, rows, problem);
    std::vector<uint8_t> bytes;
    for (const auto &e : record_entries(rows)) {
        const std::string file = vexrec::record_file_name(e.index);
        auto sum = after.find(file);
        if (sum == after.end())
            continue;
        if (auto was = before.find(file); was != before.end() && was->second == sum->second)
            continue;
        if (!load_record(dir, file, bytes, problem))
            continue;
        const vexrec::meas_fields f = vexrec::decode_record(bytes.data());
        live_reading r;
        r.index = e.index;
        r.value = e.value;
        r.file = file;
        r.sha256 = sum->second;
        r.local = vexrec::iso_time(f);
        r.utc = geo.utc_of(geo.run_of(file), f);
        r.type = f.type;
        r.susc = f.susc;
        r.cond = f.cond;
        r.susc_unit = f.susc_unit ? f.susc_unit : "";
        r.cond_unit = f.cond_unit ? f.cond_unit : "";
        if (auto where = geo.position_of(geo.run_of(file), f))
            r.where = where;
        if (r.where && vexgeo::has_place(*r.where) && r.utc)
            r.quality = fix_at(fixes, double(*r.utc));
        r.line = live_line(r);
        ++taken;
        if (rq.reading)
            rq.reading(r);
    }
}

} // namespace

std::string live_line(const live_reading &r) {
    std::string line =
        "{\"entry\":" + std::to_string(r.index) + ",\"value\":" + std::to_string(r.value) +
        ",\"time_utc\":" + (r.utc ? json_text(vexgeo::iso_utc(*r.utc)) : std::string("null")) +
        ",\"time_local\":" + json_text(r.local) + ",\"type\":" + std::to_string(r.type) +
        ",\"susc\":" + json_number(r.susc) + ",\"susc_unit\":" + json_text(r.susc_unit) +
        ",\"cond\":" + json_number(r.cond) + ",\"cond_unit\":" + json_text(r.cond_unit) +
        ",\"file\":" + json_text(r.file) + ",\"sha256\":" + json_text(r.sha256);
    auto real = [](std::optional<double> v) {
        if (!v || !std::isfinite(*v))
            return std::string("null");
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", *v);
        return std::string(text);
    };
    const bool placed = r.where && vexgeo::has_place(*r.where);
    line += ",\"lat\":" + real(placed ? std::optional(r.where->lat) : std::nullopt) +
            ",\"lon\":" + real(placed ? std::optional(r.where->lon) : std::nullopt) +
            ",\"ele\":" + real(placed ? r.where->ele : std::nullopt) + ",\"position\":" +
            (r.where ? json_text(vexgeo::position_text(*r.where)) : std::string("null"));
    const fix *q = r.quality ? &*r.quality : nullptr;
    line += ",\"eph\":" + real(q ? q->eph : std::nullopt) +
            ",\"epv\":" + real(q ? q->epv : std::nullopt) +
            ",\"fix_mode\":" + (q ? std::to_string(q->mode) : std::string("null")) +
            ",\"satellites\":" +
            (q && q->satellites ? std::to_string(*q->satellites) : std::string("null")) + "}";
    return line;
}

// Drops what the attempts to connect again say: a wait says it once for all of them.
class quiet_sink : public message_sink {
public:
    void message(message_level, const std::string &) override {}
    bool verbose() const override { return false; }
};

// After a lost link: waits up to wait_s for the instrument with this serial number on conn,
// trying each second; true with handle set once it is back.
bool reopen(const std::string &conn, const std::string &serial, int wait_s,
            const volatile int32_t *cancel, int32_t &handle) {
    if (handle >= 0)
        logged("disconnect", vexmo_disconnect(handle));
    handle = -1;
    note("lost the instrument " + serial + "; waiting up to " + std::to_string(wait_s) +
         " s for it to come back");
    const auto deadline = clock::now() + std::chrono::seconds(wait_s);
    while (!cancelled(cancel)) {
        std::unique_ptr<session> s;
        int rc = 0;
        {
            quiet_sink quiet;
            message_scope scope(&quiet);
            rc = session::open(conn, nullptr, s);
        }
        if (rc == 0 && s->serial() == serial) {
            handle = s->release();
            note("the instrument " + serial + " is back; going on");
            return true;
        }
        if (clock::now() >= deadline)
            break;
        for (int i = 0; i < 10 && !cancelled(cancel); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The receiver's state in a few words for the state line.
std::string fix_state(const position_source *source) {
    if (!source)
        return "";
    if (!source->connected())
        return "no receiver";
    if (source->lost())
        return "no fix";
    std::chrono::steady_clock::time_point arrived;
    auto f = source->latest(&arrived);
    if (!f)
        return "no fix yet";
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(clock::now() - arrived);
    std::string text = f->mode == 3 ? "3D fix" : "2D fix";
    if (f->eph) {
        char eph[32];
        std::snprintf(eph, sizeof eph, " ±%.1f m", *f->eph);
        text += eph;
    }
    if (f->satellites)
        text += ", " + std::to_string(*f->satellites) + " satellites";
    if (age.count() >= 2)
        text += ", " + std::to_string(age.count()) + " s old";
    return text;
}

int run_live(const live_request &rq, std::string &dir_out) {
    std::unique_ptr<position_source> source;
    if (!rq.position.empty()) {
        std::string problem;
        source = position_source::start(rq.position, problem);
        if (!source) {
            error(problem);
            return exit_usage;
        }
        note("positions from " + source->name());
    }
    std::unique_ptr<live_track> track;
    if (source)
        track = std::make_unique<live_track>(source->name(), rq.max_gap_s);
    auto say_events = [&] {
        if (source)
            for (const auto &e : source->events())
                note(e);
    };
    std::unique_ptr<session> s;
    if (int rc = session::open(rq.conn, nullptr, s))
        return rc;
    const std::string conn = s->conn(), serial = s->serial();
    int32_t handle = s->release();
    s.reset();
    download_request dl;
    dl.conn = conn;
    dl.handle = &handle;
    dl.dir = rq.dir;
    dl.wait_s = rq.wait_s;
    dl.cancel = rq.cancel;
    int64_t taken = 0;
    slice_poll poll;
    int rc = exit_ok;
    bool look = true, by_slice = false;
    auto last_look = clock::now();
    double noticed_utc = 0;
    while (!cancelled(rq.cancel)) {
        say_events();
        if (look) {
            const fs::path known = dir_out.empty() ? fs::path() : utf8_path(dir_out);
            std::vector<fix> fixes;
            if (source) {
                // The reading was stored before the poll that noticed it, and its time is
                // whole seconds: a fix of that second or later lets the track reach it. A
                // receiver without a fix is not waited for.
                if (source->connected() && !source->lost())
                    source->wait_fix_until(std::floor(noticed_utc), 1200);
                fixes = source->fixes(0);
                if (!known.empty())
                    try {
                        track->save(known, fixes);
                    } catch (const std::exception &ex) {
                        error(ex.what());
                    }
            }
            // Records already in a named folder were saved by an earlier run, not this one.
            const fs::path look_in = known.empty() ? utf8_path(rq.dir) : known;
            std::error_code ec;
            const checksum_map before = !look_in.empty() && fs::is_directory(look_in, ec)
                                            ? read_checksums(look_in)
                                            : checksum_map{};
            std::string dir;
            rc = run_download(dl, dir);
            last_look = clock::now();
            if (!dir.empty()) {
                // Later runs go to the same folder, never to a sibling.
                dir_out = dir;
                dl.dir = dir;
                const int64_t had = taken;
                const uint32_t first = poll.first;
                report_new(dir, before, rq, fixes, taken);
                // The first run made the folder; the track goes in for the readings to come.
                if (source && known.empty())
                    try {
                        track->save(dir, fixes);
                    } catch (const std::exception &ex) {
                        error(ex.what());
                    }
                poll.expect(table_of(dir));
                if (by_slice && taken == had && poll.first == first)
                    poll.accept_last();
            }
            if (rc == exit_incomplete && cancelled(rq.cancel))
                break;
            if (handle < 0 && !reopen(conn, serial, rq.wait_s, rq.cancel, handle))
                break; // the link is gone and did not come back within wait_s
            // A command the instrument failed is looked at again at the next poll; a folder
            // that cannot be written or an instrument that cannot be had ends the run.
            if (rc != exit_ok && rc != exit_incomplete && rc != exit_command)
                break;
            look = false;
        }
        if (rq.state)
            rq.state(taken, handle >= 0, fix_state(source.get()));
        std::this_thread::sleep_for(std::chrono::milliseconds(rq.poll_ms));
        if (cancelled(rq.cancel))
            break;
        int32_t result = 0;
        noticed_utc =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        by_slice = poll.changed(handle, result);
        look = by_slice || clock::now() - last_look >= full_look;
        if (result != 0 && session::borrow(handle)->link_lost(result) &&
            !reopen(conn, serial, rq.wait_s, rq.cancel, handle)) {
            rc = exit_incomplete;
            break;
        }
        // Any other failed poll is the download's to judge.
        if (result != 0)
            look = true;
    }
    if (handle >= 0)
        vexmo_disconnect(handle);
    else if (!cancelled(rq.cancel))
        error("the instrument " + serial + " did not come back within " +
              std::to_string(rq.wait_s) + " s (--wait); " + std::to_string(taken) +
              " readings were saved in " + dir_out);
    if (cancelled(rq.cancel)) {
        note("stopped: " + std::to_string(taken) + " readings saved in " + dir_out);
        return rc == exit_ok || rc == exit_incomplete ? exit_incomplete : rc;
    }
    return rc;
}

} // namespace vexmo

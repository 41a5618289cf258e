// SPDX-License-Identifier: MIT
// The C ABI of vexmolog.h's live block over live.cpp: arguments checked, exceptions stopped here.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "abi_support.h"
#include "live.h"
#include "messages.h"
#include "sized_options.h"
#include "vexmolog.h"

namespace {

using namespace vexmo;


// Translates between the C structs and live_request, then blocks in run_live until it returns.
// Exceptions pass through here, so the caller has to catch them, and it must have checked the
// ranges in o and dir_out_size first.
int32_t live(const char *conn, const char *dir, const vexmolog_live_options &o, char *dir_out,
             int32_t dir_out_size) {
    // Declared before scope, which holds its address, so it is destroyed after it.
    callback_sink sink(o);
    message_scope scope(&sink);
    live_request rq;
    rq.conn = conn ? conn : "";
    rq.dir = dir ? dir : "";
    // A negative wait counts as none: -5 becomes 0.
    rq.wait_s = std::max(0, o.wait_s);
    rq.poll_ms = o.poll_ms == 0 ? 500 : o.poll_ms;
    rq.cancel = o.cancel;
    if (o.reading)
        rq.reading = [&o](const live_reading &r) {
            vexmolog_live_reading out{};
            out.entry = {r.index, r.value, 0};
            copy_text(r.file, out.file, sizeof out.file);
            copy_text(r.sha256, out.sha256, sizeof out.sha256);
            copy_text(r.local, out.time_local, sizeof out.time_local);
            out.has_utc = r.utc.has_value();
            out.time_utc = r.utc.value_or(0);
            out.type = r.type;
            out.susc = r.susc;
            out.cond = r.cond;
            copy_text(r.susc_unit, out.susc_unit, sizeof out.susc_unit);
            copy_text(r.cond_unit, out.cond_unit, sizeof out.cond_unit);
            if (r.where) {
                copy_text(vexgeo::position_text(*r.where), out.position, sizeof out.position);
                out.has_place = vexgeo::has_place(*r.where);
                out.lat = r.where->lat;
                out.lon = r.where->lon;
                out.has_ele = r.where->ele.has_value();
                out.ele = r.where->ele.value_or(0);
            }
            // Set before the quality test, so a reading without quality reports -1 and NaN rather
            // than the zeros of out{}, which would pass for measured values.
            out.satellites = -1;
            out.eph = out.epv = std::nan("");
            if (r.quality) {
                out.has_quality = 1;
                out.fix_mode = r.quality->mode;
                out.satellites = r.quality->satellites.value_or(-1);
                out.eph = r.quality->eph.value_or(std::nan(""));
                out.epv = r.quality->epv.value_or(std::nan(""));
            }
            // Borrowed from r, and out itself is a local: the callback must copy whatever it wants
            // to keep.
            out.line = r.line.c_str();
            o.reading(&out, o.user);
        };
    if (o.state)
        rq.state = [&o](int64_t readings, bool linked, const std::string &fix) {
            o.state(readings, linked, fix.c_str(), o.user);
        };
    rq.position = o.position ? o.position : "";
    rq.max_gap_s = o.max_gap_s == 0 ? 5 : o.max_gap_s;
    std::string folder;
    int rc = run_live(rq, folder);
    if (dir_out) {
        // Leaves room for the terminator: with dir_out_size 8, at most 7 bytes are copied and the
        // NUL lands at index 7 or earlier. A size of 0 would wrap to a huge limit here, hence the
        // check in vexmolog_live.
        size_t n = std::min(folder.size(), size_t(dir_out_size - 1));
        std::memcpy(dir_out, folder.data(), n);
        dir_out[n] = '\0';
    }
    return rc;
}

} // namespace

extern "C" {

int32_t vexmolog_live_defaults_sized(vexmolog_live_options *options, int32_t size) {
    return vexmo::fill_sized_defaults(options, size, sizeof(vexmolog_live_options))
               ? VEXMOLOG_OK
               : VEXMOLOG_BAD_ARGUMENT;
}

int32_t vexmolog_live(const char *conn, const char *dir, const vexmolog_live_options *options,
                      char *dir_out, int32_t dir_out_size) {
    if (dir_out && dir_out_size <= 0)
        return VEXMOLOG_BAD_ARGUMENT;
    vexmolog_live_options o;
    if (!vexmo::take_sized(options, o))
        return VEXMOLOG_BAD_ARGUMENT;
    // Zero passes both tests because live() turns it into the default, 500 ms or 5 s. A poll_ms of
    // 49 is refused, 50 accepted. The negated range also refuses a NaN, for which both comparisons
    // are false.
    if ((o.poll_ms != 0 && (o.poll_ms < 50 || o.poll_ms > 60000)) ||
        !(o.max_gap_s >= 0 && o.max_gap_s <= 86400))
        return VEXMOLOG_BAD_ARGUMENT;
    try {
        return live(conn, dir, o, dir_out, dir_out_size);
    } catch (...) {
        // An exception from run_live arrives before the folder is copied, so dir_out is then left
        // unwritten.
        return VEXMOLOG_FAILED;
    }
}

} // extern "C"

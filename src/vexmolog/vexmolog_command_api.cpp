// SPDX-License-Identifier: MIT
// The C ABI of vexmolog.h for vexmo's commands beside the download and the folder reading:
// clear --verified, print, info and clock.
#include <cstring>
#include <memory>

#include "abi_support.h"
#include "exit_codes.h"
#include "folder_print.h"
#include "instrument_clock.h"
#include "instrument_info.h"
#include "meas_record.h"
#include "messages.h"
#include "record_print.h"
#include "session.h"
#include "verified_clear.h"
#include "sized_options.h"
#include "vexmolog.h"

namespace {

using namespace vexmo;

// Shared by both clear entry points, which fill in opposite halves: the by-name call passes a null
// handle, the open-connection call passes a null conn that becomes an empty string in the request.
// handle points at the entry point's own parameter, so the request must not be kept after this
// call returns.
int32_t clear_verified(const char *conn, const int32_t *handle, const char *dir,
                       const vexmolog_clear_options *options) {
    vexmolog_clear_options o;
    // A null options is not refused here but left to take_sized, whereas show_info and show_clock
    // turn it away themselves.
    if (!dir || !take_sized(options, o))
        return VEXMOLOG_BAD_ARGUMENT;
    try {
        // The sink is declared before the scope that points to it, so on every way out the scope
        // ends first and no message can reach a destroyed sink.
        callback_sink sink(o);
        message_scope scope(&sink);
        clear_request rq;
        rq.conn = conn ? conn : "";
        rq.handle = handle;
        rq.dir = dir;
        // rq.confirm is assigned only when the caller gave a callback, so run_verified_clear can
        // tell a missing callback from one that answers no. Any nonzero answer counts as yes. The
        // lambda refers to the local o, so it may run only while this function does.
        if (o.confirm)
            rq.confirm = [&o](const std::string &serial, size_t records, const std::string &d) {
                return o.confirm(serial.c_str(), int64_t(records), d.c_str(), o.user) != 0;
            };
        if (o.progress)
            rq.progress = [&o](int64_t done, int64_t total, int64_t bytes) {
                o.progress(done, total, bytes, o.user);
            };
        return run_verified_clear(rq);
    } catch (...) {
        return VEXMOLOG_FAILED; // none may cross into C
    }
}

// Serves both info entry points. A null handle makes it open a session on conn itself; otherwise
// it borrows the caller's open connection through session::lend, with conn passed along as text. A
// nonzero result from either step is returned unchanged and no text is handed out.
int32_t show_info(const char *conn, const int32_t *handle, const vexmolog_info_options *options) {
    vexmolog_info_options o;
    // o.format may be read only once take_sized has filled o, so the order of these tests matters.
    if (!options || !take_sized(options, o) ||
        (o.format != VEXMOLOG_INFO_JSON && o.format != VEXMOLOG_INFO_TEXT))
        return VEXMOLOG_BAD_ARGUMENT;
    try {
        callback_sink sink(o);
        message_scope scope(&sink);
        // Declared after the scope so that it is destroyed before it: messages raised while the
        // session ends still reach the caller's callback.
        std::unique_ptr<session> s;
        const std::string typed = conn ? conn : "";
        if (!handle) {
            if (int rc = session::open(typed, nullptr, s))
                return rc;
        } else if (int rc = session::lend(*handle, typed, s)) {
            return rc;
        }
        std::string text;
        const int rc = instrument_info(*s, o.format == VEXMOLOG_INFO_TEXT, text);
        // The text is handed out whatever rc says, unlike in show_clock, so a caller may receive
        // text together with a failure code and must check the result as well.
        if (o.text)
            o.text(text.data(), int64_t(text.size()), o.user);
        return rc;
    } catch (...) {
        return VEXMOLOG_FAILED;
    }
}

// Reads or sets the clock on a session it opens itself; there is no variant for a connection
// already open. Both the connection and the setting may be null, and each then becomes an empty
// string.
int32_t show_clock(const char *conn, const vexmolog_clock_options *options) {
    vexmolog_clock_options o;
    if (!options || !take_sized(options, o) ||
        (o.format != VEXMOLOG_INFO_JSON && o.format != VEXMOLOG_INFO_TEXT))
        return VEXMOLOG_BAD_ARGUMENT;
    try {
        callback_sink sink(o);
        message_scope scope(&sink);
        const std::string set = o.set ? o.set : "";
        // Checked before the session is opened, so a malformed setting is refused without touching
        // the instrument.
        if (!clock_setting_valid(set))
            return VEXMOLOG_BAD_ARGUMENT;
        std::unique_ptr<session> s;
        if (int rc = session::open(conn ? conn : "", nullptr, s))
            return rc;
        std::string text;
        const int rc = instrument_clock(*s, set, o.format == VEXMOLOG_INFO_TEXT, text);
        // Text goes out only on success; after a failure the caller has just the code and the
        // messages.
        if (rc == VEXMOLOG_OK && o.text)
            o.text(text.data(), int64_t(text.size()), o.user);
        return rc;
    } catch (...) {
        return VEXMOLOG_FAILED;
    }
}

} // namespace

extern "C" {

// The caller's size and this library's own sizeof are passed separately, so fill_sized_defaults
// can weigh one against the other. The other defaults functions follow the same pattern.
int32_t vexmolog_clear_defaults_sized(vexmolog_clear_options *options, int32_t size) {
    return fill_sized_defaults(options, size, sizeof(vexmolog_clear_options))
               ? VEXMOLOG_OK
               : VEXMOLOG_BAD_ARGUMENT;
}

int32_t vexmolog_clear_verified(const char *conn, const char *dir,
                                const vexmolog_clear_options *options) {
    return clear_verified(conn, nullptr, dir, options);
}

int32_t vexmolog_clear_verified_on(int32_t handle, const char *dir,
                                   const vexmolog_clear_options *options) {
    // Refused here because clear_verified tests only whether the handle pointer is null, never the
    // value behind it.
    if (handle < 0)
        return VEXMOLOG_BAD_ARGUMENT;
    return clear_verified(nullptr, &handle, dir, options);
}

int32_t vexmolog_print_defaults_sized(vexmolog_print_options *options, int32_t size) {
    return fill_sized_defaults(options, size, sizeof(vexmolog_print_options))
               ? VEXMOLOG_OK
               : VEXMOLOG_BAD_ARGUMENT;
}

int32_t vexmolog_print(const char *path, const vexmolog_print_options *options) {
    vexmolog_print_options o;
    if (!path || !take_sized(options, o))
        return VEXMOLOG_BAD_ARGUMENT;
    try {
        callback_sink sink(o);
        message_scope scope(&sink);
        // Without a text callback the records are still read and the result still returned; only
        // the text is dropped.
        return print_records(path, [&o](const std::string &text) {
            if (o.text)
                o.text(text.data(), int64_t(text.size()), o.user);
        });
    } catch (...) {
        return VEXMOLOG_FAILED;
    }
}

int32_t vexmolog_print_record(const uint8_t *bytes, int64_t size,
                              const vexmolog_print_options *options) {
    vexmolog_print_options o;
    // Takes exactly one record per call: two records back to back are refused, as is a short one.
    // The comparison is made in 64 bits, so a negative or huge size cannot be narrowed into a
    // match.
    if (!bytes || size != int64_t(vexrec::record_size) || !take_sized(options, o))
        return VEXMOLOG_BAD_ARGUMENT;
    // No sink or message scope is set up here, so this call does not route messages to the
    // options' callback as vexmolog_print does.
    try {
        const std::string text = vexrec::record_text(bytes);
        if (o.text)
            o.text(text.data(), int64_t(text.size()), o.user);
        return VEXMOLOG_OK;
    } catch (...) {
        return VEXMOLOG_FAILED;
    }
}

int32_t vexmolog_info_defaults_sized(vexmolog_info_options *options, int32_t size) {
    return fill_sized_defaults(options, size, sizeof(vexmolog_info_options))
               ? VEXMOLOG_OK
               : VEXMOLOG_BAD_ARGUMENT;
}

int32_t vexmolog_info(const char *conn, const vexmolog_info_options *options) {
    return show_info(conn, nullptr, options);
}

int32_t vexmolog_info_on(int32_t handle, const char *conn, const vexmolog_info_options *options) {
    // conn is required even though the connection is already open, because show_info hands it to
    // session::lend. show_info itself would turn a null into an empty string, so this is the only
    // place that refuses it.
    if (handle < 0 || !conn)
        return VEXMOLOG_BAD_ARGUMENT;
    return show_info(conn, &handle, options);
}

int32_t vexmolog_clock_defaults_sized(vexmolog_clock_options *options, int32_t size) {
    return fill_sized_defaults(options, size, sizeof(vexmolog_clock_options))
               ? VEXMOLOG_OK
               : VEXMOLOG_BAD_ARGUMENT;
}

int32_t vexmolog_clock(const char *conn, const vexmolog_clock_options *options) {
    return show_clock(conn, options);
}

} // extern "C"

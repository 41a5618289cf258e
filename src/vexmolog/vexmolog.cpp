// SPDX-License-Identifier: MIT
// The C ABI of vexmolog.h over vexmo's C++ code: arguments checked, exceptions stopped here.
#include "vexmolog.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "abi_support.h"
#include "conn_target.h"
#include "connection_readers.h"
#include "download.h"
#include "exit_codes.h"
#include "folder_geo.h"
#include "folder_view.h"
#include "log_table.h"
#include "meas_record.h"
#include "messages.h"
#include "record_fetch.h"
#include "session.h"
#include "sized_options.h"
#include "utf8_path.h"
#include "vexmoint.h"

// The C codes and the exit codes have to be the same numbers: download() returns what
// run_download() gives without translating it. A change on one side stops the build here.
static_assert(VEXMOLOG_OK == vexmo::exit_ok && VEXMOLOG_FAILED == vexmo::exit_failure &&
              VEXMOLOG_BAD_ARGUMENT == vexmo::exit_usage &&
              VEXMOLOG_NOT_FOUND == vexmo::exit_no_instrument &&
              VEXMOLOG_CONNECT_FAILED == vexmo::exit_connect &&
              VEXMOLOG_COMMAND_FAILED == vexmo::exit_command &&
              VEXMOLOG_INCOMPLETE == vexmo::exit_incomplete);
static_assert(VEXMOLOG_NOTE == int32_t(vexmo::message_level::note) &&
              VEXMOLOG_ERROR == int32_t(vexmo::message_level::error) &&
              VEXMOLOG_TRACE == int32_t(vexmo::message_level::trace));
// The header's sizes fix the callers' buffers and arrays, while vexrec's rule the code that fills
// them; if they drifted apart, copies and loops would run past an end.
static_assert(VEXMOLOG_RECORD_SIZE == vexrec::record_size &&
              VEXMOLOG_MAX_POINTS == vexrec::max_points &&
              VEXMOLOG_MAX_ENTRIES == vexrec::max_log_entries);

// What the opaque folder pointer of the C side stands for. The tables are mutable because
// vexmolog_folder_table() fills them through a const pointer, and that is why even reading calls
// for tables must not run at the same time on one folder.
struct vexmolog_folder {
    vexmo::folder_view view;
    mutable std::optional<std::string>
        tables[vexmo::folder_tables]; // made at the first ask; one thread at a time
};

namespace {

using namespace vexmo;

// Runs body, turning any exception into VEXMOLOG_FAILED: none may cross into C.
template <class F> int32_t guarded(F &&body) {
    try {
        return body();
    } catch (...) {
        return VEXMOLOG_FAILED;
    }
}

// A caller's buffer of size bytes: null (nothing wanted) or at least one byte.
bool buffer_ok(const char *text, int64_t size) { return !text || size > 0; }

// A missing unit becomes an empty text, so the C side always finds a string in the array.
void copy_unit(const char *unit, char (&to)[VEXMOLOG_TEXT_SIZE]) {
    copy_text(unit ? unit : "", to, VEXMOLOG_TEXT_SIZE);
}

// The options up to cancel: what a caller built before the time options has.
constexpr size_t first_options_size = offsetof(vexmolog_download_options, utc_offset);

// The common part of both download calls; handle is null when the caller brings no open
// connection. All arguments are checked before run_download() starts, so a bad buffer or option
// costs no transfer. It may throw and therefore has to be called through guarded().
int32_t download(int32_t *handle, const char *conn, const char *dir,
                 const vexmolog_download_options *options, char *dir_out, int32_t dir_out_size) {
    if (!buffer_ok(dir_out, dir_out_size))
        return VEXMOLOG_BAD_ARGUMENT;
    vexmolog_download_options o;
    // Works on a copy with every field filled in. A caller built before the time options passes
    // exactly first_options_size and gets the defaults for the rest; any other size below the
    // current one is refused.
    if (!take_sized(options, o, {first_options_size}))
        return VEXMOLOG_BAD_ARGUMENT;
    // The sink is declared before the scope that points to it, so it is destroyed after it.
    callback_sink<vexmolog_download_options> sink(o);
    message_scope scope(&sink);
    download_request rq;
    if (!time_from_c(o.utc_offset, o.tz, o.no_clock_correction, rq.time))
        return VEXMOLOG_BAD_ARGUMENT;
    rq.conn = conn ? conn : "";
    rq.handle = handle;
    rq.dir = dir ? dir : "";
    rq.force = o.force != 0;
    // A negative wait counts as none.
    rq.wait_s = std::max(0, o.wait_s);
    rq.cancel = o.cancel;
    // The lambda refers to o, which lives until this function returns and so outlasts the run.
    // Without a callback, rq.progress stays empty.
    if (o.progress)
        rq.progress = [&o](int64_t done, int64_t total, int64_t bytes) {
            o.progress(done, total, bytes, o.user);
        };
    std::string folder;
    int rc = run_download(rq, folder);
    // Copied whatever rc is, so that a caller can learn the folder of a download that did not
    // complete.
    copy_text(folder, dir_out, dir_out_size);
    return rc;
}

// Null for a null folder as well as for an index out of range, so callers need a single check for
// both.
const vexmo::viewed_record *folder_record_at(const vexmolog_folder *folder, int32_t i) {
    if (!folder || i < 0 || size_t(i) >= folder->view.records.size())
        return nullptr;
    return &folder->view.records[size_t(i)];
}

// Any state other than verified or missing is reported as damaged.
vexmolog_folder_item folder_item_of(const vexmo::viewed_record &r) {
    vexmolog_folder_item item{};
    item.entry = {r.entry.index, r.entry.value, r.entry.flags};
    item.state = r.state == record_state::verified  ? VEXMOLOG_VERIFIED
                 : r.state == record_state::missing ? VEXMOLOG_MISSING
                                                    : VEXMOLOG_DAMAGED;
    return item;
}

} // namespace

extern "C" {

// Sizes from first_options_size up are accepted. The size written into the options is the caller's
// own, and take_sized() later goes by it.
int32_t vexmolog_download_defaults_sized(vexmolog_download_options *options, int32_t size) {
    return fill_sized_defaults(options, size, first_options_size) ? VEXMOLOG_OK
                                                                  : VEXMOLOG_BAD_ARGUMENT;
}

int32_t vexmolog_download(const char *conn, const char *dir,
                          const vexmolog_download_options *options, char *dir_out,
                          int32_t dir_out_size) {
    return guarded([&] { return download(nullptr, conn, dir, options, dir_out, dir_out_size); });
}

int32_t vexmolog_download_on(int32_t *handle, const char *conn, const char *dir,
                             const vexmolog_download_options *options, char *dir_out,
                             int32_t dir_out_size) {
    // Unlike vexmolog_download(), which takes a null conn as an empty text, this call needs a
    // connection string along with the open handle.
    if (!handle || *handle < 0 || !conn || !*conn)
        return VEXMOLOG_BAD_ARGUMENT;
    return guarded([&] { return download(handle, conn, dir, options, dir_out, dir_out_size); });
}

// Clears error first, so that no old text is left in it on any return. conn is written only on
// success.
int32_t vexmolog_resolve_conn(const char *typed, char *conn, int32_t conn_size, char *error,
                              int32_t error_size) {
    copy_text("", error, error_size);
    if (!typed || !conn || conn_size <= 0)
        return VEXMOLOG_BAD_ARGUMENT;
    return guarded([&] {
        std::string resolved, problem;
        if (!resolve_conn(typed, resolved, problem)) {
            copy_text(problem, error, error_size);
            return VEXMOLOG_BAD_ARGUMENT;
        }
        // The terminating zero needs a byte too: a string of 20 characters needs a conn_size of
        // 21. Too small a buffer is refused, because a shortened connection string could not be
        // used.
        if (resolved.size() >= size_t(conn_size)) {
            copy_text("the connection string does not fit in " + std::to_string(conn_size) +
                          " bytes",
                      error, error_size);
            return VEXMOLOG_BAD_ARGUMENT;
        }
        copy_text(resolved, conn, conn_size);
        return VEXMOLOG_OK;
    });
}

// Can be called twice: null entries with max_entries 0 give the number in *count, then a call with
// enough room gives the rows. Each call reads the table from the instrument again, so the number
// may differ the second time.
int32_t vexmolog_read_entries(int32_t handle, vexmolog_entry *entries, int32_t max_entries,
                              int32_t *count) {
    if (handle < 0 || !count || max_entries < 0 || (!entries && max_entries > 0))
        return VEXMOLOG_BAD_ARGUMENT;
    return guarded([&] {
        *count = 0;
        auto s = session::borrow(handle);
        std::vector<vexrec::entry_row> rows;
        std::string what_failed;
        if (read_entry_table(*s, 0, rows, what_failed) != 0)
            return VEXMOLOG_COMMAND_FAILED;
        *count = int32_t(rows.size());
        // *count already holds the number needed, and entries is left untouched rather than filled
        // in part.
        if (rows.size() > size_t(max_entries))
            return VEXMOLOG_BAD_ARGUMENT;
        for (size_t i = 0; i < rows.size(); ++i)
            entries[i] = {rows[i].index, rows[i].value, rows[i].flags};
        return VEXMOLOG_OK;
    });
}

// An entry with value 0 or an index outside the log is refused before the instrument is asked. No
// size is passed for record, so the caller has to provide VEXMOLOG_RECORD_SIZE bytes.
int32_t vexmolog_read_record(int32_t handle, const vexmolog_entry *entry, uint8_t *record) {
    if (handle < 0 || !entry || !record || entry->index < 0 ||
        uint32_t(entry->index) >= vexrec::max_log_entries || entry->value == 0)
        return VEXMOLOG_BAD_ARGUMENT;
    return guarded([&] {
        auto s = session::borrow(handle);
        std::vector<uint8_t> bytes;
        read_failure failure;
        bool whole = false;
        // The bytes are gathered in a local buffer, so record stays unchanged unless the whole
        // record arrived.
        with_connection_reader(handle, [&](record_reader &reader) {
            whole = fetch_record(*s, reader, {entry->index, entry->value, entry->flags}, bytes,
                                 failure);
        });
        if (!whole)
            return VEXMOLOG_COMMAND_FAILED;
        std::memcpy(record, bytes.data(), bytes.size());
        return VEXMOLOG_OK;
    });
}

int32_t vexmolog_measure(int32_t handle, uint32_t *value) {
    if (handle < 0 || !value)
        return VEXMOLOG_BAD_ARGUMENT;
    return guarded([&] {
        // The value is the first four bytes, lowest first, put together by shifts so that the
        // host's byte order does not matter: 0x10 0x27 0x00 0x00 gives 10000. Each byte is widened
        // before its shift, because a shift by 24 could overflow an int. On failure *value is not
        // written.
        uint8_t answer[M21_MEASURE_SIZE] = {};
        if (logged("measure", M21_Measure(handle, answer, 1)) != 0)
            return VEXMOLOG_COMMAND_FAILED;
        *value = uint32_t(answer[0]) | uint32_t(answer[1]) << 8 | uint32_t(answer[2]) << 16 |
                 uint32_t(answer[3]) << 24;
        return VEXMOLOG_OK;
    });
}

// Needs no instrument or folder, only the bytes. The size must match exactly; neither a shorter
// nor a longer block is taken.
int32_t vexmolog_decode_record(const uint8_t *bytes, int64_t size, vexmolog_record *out) {
    if (!bytes || !out || size != VEXMOLOG_RECORD_SIZE)
        return VEXMOLOG_BAD_ARGUMENT;
    return guarded([&] {
        const vexrec::meas_fields f = vexrec::decode_record(bytes);
        *out = vexmolog_record{};
        out->lead_value = f.lead_value;
        out->extra_value = f.extra_value;
        out->year = f.year;
        out->month = f.month;
        out->day = f.day;
        out->hour = f.hour;
        out->minute = f.minute;
        out->second = f.second;
        out->mode = f.mode;
        out->type = f.type;
        out->curve_s = f.curve_s;
        out->curve_c = f.curve_c;
        out->pin = f.pin;
        out->error = f.error;
        out->dia = f.dia;
        out->lead_byte = f.lead_byte;
        out->susc = f.susc;
        out->cond = f.cond;
        // The units are copied into arrays inside *out, so the caller's struct holds its own text.
        copy_unit(f.susc_unit, out->susc_unit);
        copy_unit(f.cond_unit, out->cond_unit);
        out->bracket_value = f.bracket_value;
        out->point_count = f.point_count;
        out->points = f.points;
        // Fills every slot of the arrays, not only as many as the record counts as points;
        // point_count and points go along so the caller can tell.
        for (int i = 0; i < VEXMOLOG_MAX_POINTS; ++i) {
            out->point_a[i] = vexrec::point_a(bytes, i);
            out->point_b[i] = vexrec::point_b(bytes, i);
            out->point_marked[i] = vexrec::point_marked(bytes, i) ? 1 : 0;
        }
        return VEXMOLOG_OK;
    });
}

// VEXMOLOG_INCOMPLETE still hands out a folder: its problems can be read, and it must be closed
// like any other. On every other failure *out is null, provided out itself was given.
int32_t vexmolog_folder_open(const char *dir, vexmolog_folder **out, char *error,
                             int32_t error_size) {
    if (out)
        *out = nullptr;
    if (!dir || !out || !buffer_ok(error, error_size))
        return VEXMOLOG_BAD_ARGUMENT;
    copy_text("", error, error_size);
    // Not run through guarded(), because the text of an exception should reach the caller's error
    // buffer.
    try {
        auto folder = std::make_unique<vexmolog_folder>();
        std::string problem;
        if (!read_folder_view(vexmo::utf8_path(dir), folder->view, problem)) {
            copy_text(problem, error, error_size);
            return VEXMOLOG_FAILED;
        }
        // Worked out before release(), which leaves the unique_ptr null. From then on the caller
        // owns the folder.
        int32_t rc = folder->view.problems.empty() ? VEXMOLOG_OK : VEXMOLOG_INCOMPLETE;
        *out = folder.release();
        return rc;
    } catch (const std::exception &ex) {
        copy_text(ex.what(), error, error_size);
    } catch (...) {
    }
    return VEXMOLOG_FAILED;
}

// Null is allowed. The cached tables go with the folder.
void vexmolog_folder_close(vexmolog_folder *folder) { delete folder; }

// A null folder counts as empty, so a loop over its entries simply does not run.
int32_t vexmolog_folder_entry_count(const vexmolog_folder *folder) {
    return folder ? int32_t(folder->view.records.size()) : 0;
}

int32_t vexmolog_folder_entry(const vexmolog_folder *folder, int32_t i, vexmolog_folder_item *out) {
    const viewed_record *r = folder_record_at(folder, i);
    if (!r || !out)
        return VEXMOLOG_BAD_ARGUMENT;
    *out = folder_item_of(*r);
    return VEXMOLOG_OK;
}

// Only a record marked verified is read, and its bytes are fetched now, not taken from memory: a
// read that fails since the folder was opened also gives VEXMOLOG_INCOMPLETE. Then record is left
// untouched.
int32_t vexmolog_folder_record(const vexmolog_folder *folder, int32_t i, uint8_t *record) {
    const viewed_record *r = folder_record_at(folder, i);
    if (!r || !record)
        return VEXMOLOG_BAD_ARGUMENT;
    if (r->state != record_state::verified)
        return VEXMOLOG_INCOMPLETE;
    return guarded([&] {
        std::vector<uint8_t> bytes;
        if (!read_viewed_record(folder->view, *r, bytes))
            return VEXMOLOG_INCOMPLETE;
        std::memcpy(record, bytes.data(), bytes.size());
        return VEXMOLOG_OK;
    });
}

int32_t vexmolog_folder_problem_count(const vexmolog_folder *folder) {
    return folder ? int32_t(folder->view.problems.size()) : 0;
}

int32_t vexmolog_folder_problem(const vexmolog_folder *folder, int32_t i, char *text,
                                int32_t text_size) {
    if (!folder || i < 0 || size_t(i) >= folder->view.problems.size() || !text || text_size <= 0)
        return VEXMOLOG_BAD_ARGUMENT;
    copy_text(folder->view.problems[size_t(i)], text, text_size);
    return VEXMOLOG_OK;
}

// Asking with null text and size 0 sets *length; a second call with that much room gets the text.
// The first call returns VEXMOLOG_BAD_ARGUMENT unless the table is empty, so *length is what
// counts there. No terminating zero is added.
int32_t vexmolog_folder_table(const vexmolog_folder *folder, int32_t table, char *text,
                              int64_t size, int64_t *length) {
    if (!folder || !length || table < VEXMOLOG_TABLE_READINGS || table > VEXMOLOG_TABLE_ENTRIES ||
        size < 0 || (!text && size > 0))
        return VEXMOLOG_BAD_ARGUMENT;
    return guarded([&] {
        // The range check above is what makes table usable as an index. The text is made once and
        // kept, so the asking call and the fetching call see the same length.
        auto &cached = folder->tables[table];
        if (!cached)
            cached = folder_table_text(folder->view, folder_table(table));
        *length = int64_t(cached->size());
        if (*length > size)
            return VEXMOLOG_BAD_ARGUMENT;
        // An empty table may come with a null text, which memcpy() must not be given even for 0
        // bytes.
        if (!cached->empty())
            std::memcpy(text, cached->data(), cached->size());
        return VEXMOLOG_OK;
    });
}

// All or nothing: a range that runs past the end writes no item. The sum is made in 64 bits, since
// first 2147483647 with count 1 would overflow 32. A count of 0 at the very end is valid.
int32_t vexmolog_folder_entries(const vexmolog_folder *folder, int32_t first, int32_t count,
                                vexmolog_folder_item *out) {
    if (!folder || !out || first < 0 || count < 0 ||
        int64_t(first) + count > int64_t(folder->view.records.size()))
        return VEXMOLOG_BAD_ARGUMENT;
    for (int32_t k = 0; k < count; ++k)
        out[k] = folder_item_of(folder->view.records[size_t(first + k)]);
    return VEXMOLOG_OK;
}

// Gives the digest and length held in the view, without making the table's text. sha256 must have
// room for VEXMOLOG_SHA256_SIZE bytes.
int32_t vexmolog_folder_table_sha256(const vexmolog_folder *folder, int32_t table, char *sha256,
                                     int64_t *length) {
    if (!folder || !sha256 || !length || table < VEXMOLOG_TABLE_READINGS ||
        table > VEXMOLOG_TABLE_ENTRIES)
        return VEXMOLOG_BAD_ARGUMENT;
    copy_text(folder->view.table_sha256[size_t(table)], sha256, VEXMOLOG_SHA256_SIZE);
    *length = int64_t(folder->view.table_length[size_t(table)]);
    return VEXMOLOG_OK;
}

// Returns string literals, which the caller must not free and which stay valid for the whole run.
// Numbers outside the list get a text too, never null.
const char *vexmolog_strerror(int32_t result) {
    switch (result) {
    case VEXMOLOG_OK:
        return "done";
    case VEXMOLOG_FAILED:
        return "failed on this computer (a file, the folder lock or memory)";
    case VEXMOLOG_BAD_ARGUMENT:
        return "bad argument (a null pointer, a bad connection string or a small buffer)";
    case VEXMOLOG_NOT_FOUND:
        return "no instrument found";
    case VEXMOLOG_CONNECT_FAILED:
        return "the connection failed";
    case VEXMOLOG_COMMAND_FAILED:
        return "the instrument failed or did not answer a command";
    case VEXMOLOG_INCOMPLETE:
        return "incomplete: records missing or damaged, or cancelled";
    default:
        return "unknown result";
    }
}

const char *vexmolog_version(void) { return VEXMOLOG_VERSION_STRING; }

} // extern "C"

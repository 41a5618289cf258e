// SPDX-License-Identifier: MIT
// Public device API: a one-call connect with measuring-device identification, fixed wait flags
// for the device-information calls, and the 255 mapping for firmware version, clock and connect.
#include <chrono>
#include <cstring>

#include "conn_block.h"
#include "m17_comm.h"
#include "m21_comm.h"
#include "mxx_comm.h"
#include "mxx_frame.h"
#include "tarvel.h"

// The public header names the transport's results, states and events without including it.
static_assert(VEXMO_LINK_ERR_HANDLE == COMM_ERR_HANDLE &&
              VEXMO_LINK_ERR_DOWN == COMM_ERR_LINK_DOWN &&
              VEXMO_LINK_ERR_TIMEOUT == COMM_ERR_TIMEOUT && VEXMO_LINK_ERR_IO == COMM_ERR_IO &&
              VEXMO_LINK_ERR_CONN_STRING == COMM_ERR_CONN_STR &&
              VEXMO_LINK_ERR_PERMISSION == COMM_ERR_PERMISSION &&
              VEXMO_LINK_ERR_BUSY == COMM_ERR_BUSY &&
              VEXMO_LINK_ERR_NO_DEVICE == COMM_ERR_NO_DEVICE &&
              VEXMO_LINK_ERR_NOT_STARTED == COMM_ERR_NOT_INIT &&
              VEXMO_LINK_ERR_NO_MEMORY == COMM_ERR_NO_MEMORY &&
              VEXMO_LINK_ERR_TOO_LONG == COMM_ERR_TOO_LONG &&
              VEXMO_LINK_ERR_UNSUPPORTED == COMM_ERR_UNSUPPORTED &&
              VEXMO_LINK_ERR_NOT_A_PORT == COMM_ERR_NOT_A_PORT);
// A mismatch in these asserts stops the build. That is what lets the vexmo_* calls return the
// transport's results as they are, with no translation table.
static_assert(VEXMO_LINK_ERR_REFUSED == COMM_ERR_REFUSED);
static_assert(VEXMO_LINK_UNKNOWN == COMM_STATE_UNKNOWN &&
              VEXMO_LINK_OPENING == COMM_STATE_OPENING && VEXMO_LINK_UP == COMM_STATE_UP &&
              VEXMO_LINK_CONNECTED == COMM_STATE_CONNECTED &&
              VEXMO_LINK_FAILED == COMM_STATE_FAILED && VEXMO_LINK_DOWN == COMM_STATE_DOWN &&
              VEXMO_LINK_CLOSING == COMM_STATE_CLOSING);
static_assert(VEXMO_USB_ARRIVED == COMM_USB_ARRIVED && VEXMO_USB_REMOVED == COMM_USB_REMOVED);
// The device size matters most here: link_info copies sizeof info->device bytes out of the
// transport's array, so a shorter source would be read past its end.
static_assert(VEXMO_LINK_KIND_USB == COMM_LINK_USB && VEXMO_LINK_KIND_SERIAL == COMM_LINK_SERIAL &&
              VEXMO_LINK_KIND_TCP == COMM_LINK_TCP &&
              VEXMO_LINK_KIND_BLUETOOTH == COMM_LINK_BLUETOOTH &&
              VEXMO_DEVICE_NODE_SIZE == COMM_DEVICE_NODE_MAX);

namespace {

// vexmo_connect stores this before its other checks, so after a failure the caller never finds an
// old handle in the variable.
constexpr int32_t no_handle = -1;
constexpr int32_t failed = 255;

// Folds every non-zero result into one: 1, -1 and -1002 all become 255, and only 0 stays 0. The
// cause is lost, so callers can test for failure but not tell failures apart.
int32_t as_failed(int32_t r) { return r == 0 ? 0 : failed; }

// Asks the transport through get and copies what it tells into the caller's info.
template <typename Get> int32_t link_info(vexmo_link_info *info, Get &&get) {
    // The caller must have set size. A smaller value is refused because the code below writes all
    // the members; a larger one, as from a caller built with a longer struct, is accepted and its
    // extra members stay untouched.
    if (!info || info->size < int32_t(sizeof(vexmo_link_info)))
        return COMM_ERR_CONN_STR;
    // The transport fills this local copy, so on an error the caller's info is left as it was.
    comm_link_info c{};
    c.size = int32_t(sizeof c);
    const int32_t r = get(&c);
    if (r != COMM_OK)
        return r;
    // The size member is not written back; it keeps the caller's value.
    info->kind = c.kind;
    info->baud = c.baud;
    std::memcpy(info->device, c.device, sizeof info->device);
    return COMM_OK;
}

// One value for each thread, so connects running in parallel do not overwrite each other's cause.
// It must be read on the thread that made the connect.
thread_local int32_t last_error = 0;

// Records why the connect failed and returns its result.
int32_t connect_failed(int32_t cause) {
    last_error = cause;
    return failed;
}

} // namespace

extern "C" {

int32_t vexmo_library_init(void) { return MXX_init(nullptr, nullptr, nullptr); }

int32_t vexmo_library_shut(void) { return MXX_shut(); }

int32_t vexmo_list_usb_devices(char *entries, int32_t max_entries, int32_t *count) {
    return MXX_list_usb_devices(entries, max_entries, count);
}

int32_t vexmo_connect(const char *conn_string, int32_t *handle_out, int32_t timeout_ms) {
    if (handle_out)
        *handle_out = no_handle;
    // Without somewhere to hand the handle, an opened connection could never be closed.
    if (!conn_string || !handle_out)
        return connect_failed(MXX_ERR_ARGUMENT);
    // An empty string counts as a malformed one (-1005), while a null pointer above gives
    // MXX_ERR_ARGUMENT (-1).
    if (!conn_string[0])
        return connect_failed(COMM_ERR_CONN_STR);
    int32_t handle = no_handle;
    // The time-out bounds the whole call: opening the link, then identification.
    const auto start = std::chrono::steady_clock::now();
    // Held, so that a refused identification can still be told after the link has closed.
    mxx::pinned conn;
    const int32_t opened =
        MXX_connect_held(conn_string, &handle, M21_probe, M21_test_probe, timeout_ms, conn);
    // The return value only tells success from failure here; the cause to report is fetched
    // separately.
    if (opened != 0)
        return connect_failed(MXX_last_connect_result());
    // The steady clock is used because a change of the system time must not lengthen or shorten
    // the wait.
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    // With a time-out of 5000 ms and 1200 ms spent on opening, 3800 ms are left for
    // identification. If opening used up all the time, or timeout_ms is negative, the result is 0
    // and never a negative wait.
    const int32_t left = timeout_ms > spent ? int32_t(timeout_ms - spent) : 0;
    if (const int32_t rc = MXX_wait_connected(handle, left); rc != 0) {
        // The transport's state cannot tell: it forgets the connection as it closes the link.
        const bool refused = MXX_identification_refused(conn);
        // Nobody else holds this handle: close it, or an instrument identified after the
        // time-out would stay connected for good.
        MXX_disconnect(handle);
        // Either way the caller gets 255 and *handle_out is still -1; only vexmo_last_error tells
        // a refused identification (-2003) from, say, a time-out (-1003).
        return connect_failed(refused ? MXX_ERR_NOT_IDENTIFIED : rc);
    }
    *handle_out = handle;
    last_error = 0;
    return 0;
}

int32_t vexmo_last_error(void) { return last_error; }

int32_t vexmo_get_unanswered(int32_t handle, uint16_t command_code, int32_t *left,
                             int32_t *given_up) {
    if (!left || !given_up)
        return MXX_ERR_ARGUMENT;
    // The ledger counts by the code of the answer, not of the command, so the code is converted
    // first: command 2000 is looked up as 3000.
    return MXX_unanswered(handle, mxx::answer_code_of(command_code), left, given_up);
}

// Results of the library's own are named here and all others go to the transport's table. A new
// MXX_ERR_* value needs a case here, or it would be looked up among the transport's codes.
const char *vexmo_strerror(int32_t code) {
    switch (code) {
    case 0:
        return "success";
    case 1:
        return "the instrument reported a failure or refused the command";
    case 255:
        return "no answer from the instrument in time: check that it is switched on, attached "
               "and not busy, then retry";
    case MXX_ERR_ARGUMENT:
        return "refused or failed in the library: a null or invalid argument (nothing was "
               "sent), a full handler table, no memory, or the transport did not start or "
               "refused the connection";
    case MXX_ERR_ANSWER_TOO_LONG:
        return "the instrument's answer is longer than the buffer given for it; nothing was "
               "copied";
    case MXX_ERR_ANSWER_SIZE:
        return "the instrument's answer has the wrong size for the record asked for; nothing "
               "was copied";
    case MXX_ERR_NOT_IDENTIFIED:
        return "the device on this link did not identify itself as the instrument: check that "
               "the connection string names the instrument";
    default:
        return comm_strerror(code);
    }
}

const char *vexmo_version(void) { return VEXMO_VERSION_STRING; }

int32_t vexmo_disconnect(int32_t handle) { return MXX_disconnect(handle); }

int32_t vexmo_get_link_info(int32_t handle, vexmo_link_info *info) {
    // The lambda is called before link_info returns, so it never outlives the handle or string it
    // captured.
    return link_info(info, [handle](comm_link_info *c) { return comm_get_link_info(handle, c); });
}

int32_t vexmo_describe_link(const char *conn_string, vexmo_link_info *info) {
    return link_info(
        info, [conn_string](comm_link_info *c) { return comm_describe_link(conn_string, c); });
}

int32_t vexmo_get_serial(int32_t handle, char *text) { return M17_get_serial(handle, text, 1); }

int32_t vexmo_get_fw_version(int32_t handle, char *text) {
    return as_failed(M17_get_fw_version(handle, text, 1));
}

int32_t vexmo_get_time(int32_t handle, M17_time_rec *time) {
    // Zeroed so a short answer gives defined fields.
    M17_time_rec local{};
    // A null time still sends the command, so the result tells whether the instrument answered.
    // The caller's record is written only after success.
    if (M17_get_time(handle, &local, 1) != 0)
        return failed;
    if (time)
        std::memcpy(time, &local, sizeof local);
    return 0;
}

int32_t vexmo_set_time(int32_t handle, const M17_time_rec *time) {
    // Checked here because the copy below reads through the pointer; the result is 255, not the -1
    // that M17_set_time gives for null.
    if (!time)
        return failed;
    M17_time_rec local;
    std::memcpy(&local, time, sizeof local);
    return as_failed(M17_set_time(handle, &local, 1));
}

// A result of 0 means that the frame was written, not that the instrument has restarted.
int32_t vexmo_restart(int32_t handle) { return M17_restart(handle); }

int32_t vexmo_get_params(int32_t handle, M21_param_block *params, int32_t wait) {
    return M21_Get_Params(handle, params, wait);
}

int32_t vexmo_set_params(int32_t handle, const M21_param_block *params, int32_t wait) {
    return M21_Set_Params(handle, params, wait);
}

int32_t vexmo_get_status(int32_t handle, void *status, int32_t wait) {
    return M21_Get_Status(handle, status, wait);
}

// A longer log is read in slices by raising first by 32: 100 entries take four calls, the last
// carrying 4. The call does not report how many entries came, so take the total from the parameter
// block first.
int32_t vexmo_get_meas_log_entry_list(int32_t handle, int32_t first, log_entry *entries,
                                      int32_t wait) {
    return M21_Get_Meas_Log_Entry_List(handle, first, entries, wait);
}

int32_t vexmo_file_info(int32_t handle, const char *name, int32_t *size, int32_t wait) {
    return M21_File_Info(handle, name, size, wait);
}

// Larger data must be split by the caller: 10000 bytes go as 4056, 4056 and 1888 at offsets 0,
// 4056 and 8112.
int32_t vexmo_write_file(int32_t handle, const char *name, int32_t offset, const void *data,
                         int32_t length, int32_t wait) {
    return M21_Write_File(handle, name, offset, data, length, wait);
}

// One answer carries at most 3996 bytes, so a longer file needs a loop. Compare *count with the
// expected number before advancing the offset by it, since it may be negative or exceed length.
int32_t vexmo_read_file(int32_t handle, const char *name, void *dest, int32_t offset,
                        int32_t length, int32_t *count, int32_t wait) {
    return M21_Read_File(handle, name, dest, offset, length, count, wait);
}

// With waiting, this can block the calling thread for minutes. If the answer stays owed, the next
// waited command may be held until the reply window ends, 300 s plus the capped 10 s after the
// write.
int32_t vexmo_clear_logs(int32_t handle, int32_t value, int32_t wait) {
    return M21_Clear_Logs(handle, value, wait);
}

int32_t vexmo_send_event(int32_t handle, int32_t event, int32_t wait) {
    return M21_Send_Event(handle, event, wait);
}

int32_t vexmo_set_state(int32_t handle, int32_t state, int32_t wait) {
    return M21_Set_State(handle, state, wait);
}

int32_t vexmo_get_state(int32_t handle, void *state, int32_t wait) {
    return M21_Get_State(handle, state, wait);
}

// The screen needs 1060 bytes. The same constant sets largest_record, so changing it also moves
// the limit for every command that uses send_for_record.
int32_t vexmo_get_screen(int32_t handle, void *screen, int32_t wait) {
    return M21_Get_Screen(handle, screen, wait);
}

} // extern "C"

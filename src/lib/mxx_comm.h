// SPDX-License-Identifier: MIT
// Frame engine internals shared with the unit tests. None of these is exported.
#ifndef MXX_COMM_H
#define MXX_COMM_H

#include <cstdint>

#include "vexmoint.h"

#if defined(_WIN32)
#  define MXX_HIDDEN // a DLL exports only what is marked dllexport
#else
#  define MXX_HIDDEN __attribute__((visibility("hidden")))
#endif

// Builds a request frame into `frame`, which must hold size + 13 bytes; returns size + 13.
MXX_HIDDEN int MXX_make_command(uint8_t *frame, uint16_t code, const void *data, uint16_t size,
                                uint16_t param);

// The transport's event procedure for every connection; user_data is its MXX_conn_ctx.
MXX_HIDDEN int32_t MXX_event_proc(int32_t handle, int32_t event, const uint8_t *data,
                                  int32_t length, void *user_data);

namespace mxx {
// What one wait brought, by the first that arrived of: the answer, a reject notice; none stands
// for a resend notice or nothing.
enum class reply_kind : int32_t { none = 0, answer = 1, reject = 2 };
} // namespace mxx

// Evaluates what one wait brought. kind (optional) receives an mxx::reply_kind as int32_t.
// Returns 0, 1 or 255, or MXX_ERR_ANSWER_TOO_LONG.
MXX_HIDDEN int32_t MXX_test_response(const uint8_t *answer, int32_t answer_len,
                                     const uint8_t *reject, int32_t reject_len,
                                     const uint8_t *resend, int32_t resend_len, void *outbuff,
                                     int32_t outbuff_size, int32_t *payload_len,
                                     int32_t *answer_param, int32_t *answer_status, int32_t *kind);

// Why this thread's last MXX_connect failed: the transport's result, or COMM_ERR_CONN_STR for
// an empty string, COMM_ERR_NO_MEMORY without memory; 0 after a success.
MXX_HIDDEN int32_t MXX_last_connect_result();

namespace mxx {
class pinned;
}

// MXX_connect without callbacks or user data that also pins the connection's block in hold, so
// that MXX_identification_refused can still be asked once the transport has released it, and
// opens the link within open_limit_ms (values below 1 count as 1). On a non-zero result hold
// is empty.
MXX_HIDDEN int32_t MXX_connect_held(const char *conn_string, int32_t *handle_out,
                                    MXX_probe_fn probe, MXX_test_probe_fn test_probe,
                                    int32_t open_limit_ms, mxx::pinned &hold);
// The probes ran out without an answer the test probe accepted: the device on the link is not
// the instrument (as opposed to a link that failed or a wait that ended first).
MXX_HIDDEN bool MXX_identification_refused(const mxx::pinned &hold);

// vexmo_get_unanswered's counts for one answer code; COMM_ERR_HANDLE when no connection of the
// engine has the handle. Both pointers must be valid.
MXX_HIDDEN int32_t MXX_unanswered(int32_t handle, uint32_t answer_code, int32_t *left,
                                  int32_t *given_up);

// The host's idle-wait callback, set by MXX_init and cleared by MXX_shut.
MXX_HIDDEN extern MXX_wait_fn MXX_wait_callback;

#endif

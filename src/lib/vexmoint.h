/* SPDX-License-Identifier: MIT */
/* libvexmoint: the instrument's framed command protocol.
 * Frame engine (MXX_*), generic device commands (M17_*), measuring device commands (M21_*) and
 * the public device API (vexmo_*). Results are integers; 0 means success; vexmo_strerror()
 * names every result. Nothing throws, and every buffer belongs to the caller: each function says
 * how many bytes it writes into each one, and the sizes are named below.
 *
 * Command results (every M17_*, M21_* and MXX_send_cmd call, and the vexmo_* calls that pass
 * them on):
 *   VEXMO_OK (0)          success
 *   VEXMO_REFUSED (1)     the instrument reported failure or refused the command (reject notice)
 *   VEXMO_NO_ANSWER (255) no answer within the time-out on any attempt, or only resend notices
 *   MXX_ERR_* (below)     the library's own
 *   VEXMO_LINK_ERR_* (negative, -1001 on; "Transport results" below)   the link's
 *
 * Texts passed in and out (connection strings, device paths, names) are UTF-8 on every
 * platform; on Windows a path is converted to UTF-16 where it reaches the system. Texts the
 * instrument sends are passed on as it sent them. */
#ifndef VEXMOINT_H
#define VEXMOINT_H

#include <stdint.h>

/* VEXMO_STATIC (Windows): declarations without dllimport, for code linked to the library's
 * objects or a stand-in instead of the DLL (unit tests). */
#if defined(_WIN32) && defined(VEXMO_STATIC) && !defined(VEXMO_BUILDING)
#  define VEXMO_API
#elif defined(_WIN32)
#  if defined(VEXMO_BUILDING)
#    define VEXMO_API __declspec(dllexport)
#  else
#    define VEXMO_API __declspec(dllimport)
#  endif
#else
#  define VEXMO_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Frame ---------------------------------------------------------------------------- */

#define MXX_CODE_RESEND 0x3001
#define MXX_CODE_REJECT 0x3002
#define MXX_RX_BUF_SIZE 65536
#define MXX_HOOK_SLOTS 255
#define MXX_HOOK_ANY 0xFFFF
#define MXX_PROBE_LIMIT 5
#define MXX_MAX_PAYLOAD 65533
#define MXX_CONN_STRING_SIZE 128 /* a connection string buffer and one USB list entry */

/* ---- Version ------------------------------------------------------------------------------ */

#define VEXMO_VERSION_MAJOR 1
#define VEXMO_VERSION_MINOR 1
#define VEXMO_VERSION_PATCH 0
#define VEXMO_VERSION_STRING "1.1.0"

/* ---- Results of the library's own ------------------------------------------------------- */

/* -1 is also the engine's own failure, so it has several causes: a null buffer or an invalid
 * argument (nothing sent); MXX_hook_async_event with a full table; MXX_connect without memory
 * or refused by the transport; MXX_init and vexmo_library_init when the transport does not
 * start. */
#define MXX_ERR_ARGUMENT (-1)
#define MXX_ERR_ANSWER_TOO_LONG \
  (-2001) /* the answer does not fit the caller's buffer; nothing
                                           copied (see MXX_send_cmd for answers that do not
                                           reach the engine at all) */
#define MXX_ERR_ANSWER_SIZE \
  (-2002) /* the answer is not the size of the record the command
                                           reads; nothing copied */
#define MXX_ERR_NOT_IDENTIFIED \
  (-2003) /* vexmo_last_error: the device on the link did not
                                           identify itself as this instrument */

/* ---- Command results ---------------------------------------------------------------------- */

#define VEXMO_OK 0
#define VEXMO_REFUSED 1
#define VEXMO_NO_ANSWER 255

/* Transport results, passed through unchanged (the transport's tarvel.h has the same values). */
#define VEXMO_LINK_ERR_HANDLE (-1001)      /* no open connection has this handle */
#define VEXMO_LINK_ERR_DOWN (-1002)        /* the link is down or closed */
#define VEXMO_LINK_ERR_TIMEOUT (-1003)     /* a write or wait did not finish in time */
#define VEXMO_LINK_ERR_IO (-1004)          /* the system reported an I/O error */
#define VEXMO_LINK_ERR_CONN_STRING (-1005) /* malformed connection string or argument */
#define VEXMO_LINK_ERR_PERMISSION (-1006)  /* permission denied */
#define VEXMO_LINK_ERR_BUSY (-1007)        /* another program holds the device */
#define VEXMO_LINK_ERR_NO_DEVICE (-1008)   /* no such device, host or port */
#define VEXMO_LINK_ERR_NOT_STARTED (-1009) /* the transport is not started */
#define VEXMO_LINK_ERR_NO_MEMORY (-1010)   /* out of memory or descriptors */
#define VEXMO_LINK_ERR_TOO_LONG (-1011)    /* a connection string would be too long */
#define VEXMO_LINK_ERR_UNSUPPORTED (-1012) /* link kind not available here */
#define VEXMO_LINK_ERR_NOT_A_PORT (-1013)  /* the path is not a serial port */
#define VEXMO_LINK_ERR_REFUSED (-1014)     /* the host refused the TCP connection */

/* Link states, as MXX_get_conn_state_id reports them. */
#define VEXMO_LINK_UNKNOWN 0 /* no such connection */
#define VEXMO_LINK_OPENING 1
#define VEXMO_LINK_UP 2        /* open, not yet identified */
#define VEXMO_LINK_CONNECTED 3 /* identified */
#define VEXMO_LINK_FAILED 4    /* identification failed */
#define VEXMO_LINK_DOWN 5      /* lost */
#define VEXMO_LINK_CLOSING 6

/* Link kinds, as vexmo_get_link_info reports them. */
#define VEXMO_LINK_KIND_USB 0
#define VEXMO_LINK_KIND_SERIAL 1 /* COM<n> and TTY: */
#define VEXMO_LINK_KIND_TCP 2
#define VEXMO_LINK_KIND_BLUETOOTH 3
#define VEXMO_DEVICE_NODE_SIZE 256

/* What the transport knows of a link (tarvel.h's comm_link_info). Set size to
 * sizeof(vexmo_link_info) before a call: later versions only add members at the end and fill
 * no more than size says. */
typedef struct vexmo_link_info {
    int32_t size; /* the caller's sizeof(vexmo_link_info) */
    int32_t kind; /* VEXMO_LINK_KIND_* */
    int32_t baud; /* the speed a serial port's string sets; 0 for USB, TCP and Bluetooth */
    /* The device the link opens, terminated (/dev/ttyUSB0, a pty, COM3); "" for TCP and
     * Bluetooth, and for a USB instrument not attached now. */
    char device[VEXMO_DEVICE_NODE_SIZE];
} vexmo_link_info;

/* USB watch events, the first argument of an MXX_usb_event_fn. */
#define VEXMO_USB_ARRIVED 1
#define VEXMO_USB_REMOVED 2

#pragma pack(push, 1)
typedef struct MXX_frame_hdr {
    uint8_t marker[4]; /* "QARV" */
    uint16_t code;
    uint16_t length; /* payload size + 1 */
    uint16_t param;
    uint8_t status;
    uint8_t hdr_check; /* XOR of bytes 0..10 */
} MXX_frame_hdr;
#pragma pack(pop)

/* ---- Connection context and callbacks ------------------------------------------------- */

typedef struct MXX_conn_ctx MXX_conn_ctx;

typedef int (*MXX_probe_fn)(int32_t handle, int32_t probe_count);
typedef int (*MXX_test_probe_fn)(int32_t handle, const uint8_t *frame, uint32_t *device_kind,
                                 int32_t probe_count);
typedef void (*MXX_identified_fn)(int32_t handle, MXX_conn_ctx *ctx, uint32_t device_kind,
                                  void *user_data);
typedef void (*MXX_conn_event_fn)(int32_t handle, MXX_conn_ctx *ctx, void *user_data);
typedef void (*MXX_async_event_fn)(int32_t handle, MXX_conn_ctx *ctx, const uint8_t *frame,
                                   void *user_data);

typedef struct MXX_event_hook {
    uint16_t code;
    MXX_async_event_fn handler;
} MXX_event_hook;

struct MXX_conn_ctx {
    int32_t identified;
    void *user_data;
    uint8_t rx_buf[MXX_RX_BUF_SIZE];
    int32_t rx_count;
    int32_t rx_len;
    int32_t rx_payload_count;
    int32_t probe_count;
    int32_t num_try;
    uint32_t device_kind;
    MXX_probe_fn probe;
    MXX_test_probe_fn test_probe;
    MXX_identified_fn on_identified;
    MXX_conn_event_fn on_link_down;
    MXX_conn_event_fn on_released;
    int32_t hook_count;
    MXX_event_hook hooks[MXX_HOOK_SLOTS];
};

/* Host idle-wait callback; the second value is a 16-bit value widened to 32 bits. */
typedef int32_t (*MXX_wait_fn)(int32_t a, uint32_t b, int32_t c);
/* Same shapes as the transport's USB watch and Bluetooth discovery callbacks. */
typedef void (*MXX_usb_event_fn)(int32_t event, const char *conn_string, void *user);
typedef void (*MXX_bt_found_fn)(const char *address, const char *name, uint32_t device_class,
                                void *user);

/* ---- Frame engine services ------------------------------------------------------------ */

/* Opens a connection and starts identifying the instrument on the transport's thread with the
 * probe pair; returns 0 with *handle_out written, or -1 (empty or null string, null handle_out,
 * no memory, or the transport refused: nothing stays open). Wait with MXX_wait_connected. */
VEXMO_API int32_t MXX_connect(const char *conn_string, int32_t *handle_out,
                              MXX_identified_fn on_identified, MXX_conn_event_fn on_link_down,
                              MXX_conn_event_fn on_released, MXX_probe_fn probe,
                              MXX_test_probe_fn test_probe, void *user_data);
/* Sends one command: writes the frame up to the connection's send attempts, waiting up to
 * timeout_ms for each when wait is non-zero. The answer's payload (at most outbuff_size bytes,
 * else MXX_ERR_ANSWER_TOO_LONG) is copied to outbuff; answer_len, answer_param and
 * answer_status (each optional) receive its length, parameter and status. inbuff may be null
 * only when inbuff_size is 0; inbuff_size outside 0..65533 stops the process. Returns a command
 * result (see the top of this header); without waiting, the write's result. A reply still owed
 * to an earlier write is waited for and dropped before the first write.
 * An answer payload longer than M21_PARAM_BLOCK_SIZE (4319) bytes never reaches the command:
 * the transport drops a frame larger than the buffer the engine registers for it, so that
 * attempt sees nothing and, when no other attempt is answered, the command ends with 255 (not
 * MXX_ERR_ANSWER_TOO_LONG), whatever outbuff_size is. */
VEXMO_API int32_t MXX_send_cmd(int32_t handle, uint16_t code, const void *inbuff,
                               int32_t inbuff_size, void *outbuff, int32_t outbuff_size,
                               int32_t *answer_len, int32_t *answer_param, int32_t *answer_status,
                               int32_t timeout_ms, int32_t wait);

/* Starts the transport and its USB device watch (usb_watch may be null) and keeps the idle-wait
 * callback. -1 when the transport does not start; else the watch's result: 0, -1010 (no memory,
 * descriptor or thread for it) or -1004 (the system's device monitor could not be set up). On
 * -1010 or -1004 the transport runs without the watch: call MXX_shut as after 0. */
VEXMO_API int32_t MXX_init(MXX_wait_fn wait_callback, MXX_usb_event_fn usb_watch,
                           void *usb_watch_user);
/* Stops the USB watch and the transport, closing every connection; always 0. */
VEXMO_API int32_t MXX_shut(void);
/* Calls the idle-wait callback with the three values; 0 when none is set. */
VEXMO_API int32_t MXX_idle_wait(int32_t a, uint16_t b, int32_t c);
/* Waits up to timeout_ms for the instrument's identification: 0 once identified, else the
 * transport's code (-1003 time-out, -1002 identification failed or link down). */
VEXMO_API int32_t MXX_wait_connected(int32_t handle, int32_t timeout_ms);
/* Closes the connection; the transport's result. */
VEXMO_API int32_t MXX_disconnect(int32_t handle);
/* The transport's state of the connection: VEXMO_LINK_* (VEXMO_LINK_UNKNOWN for no such
 * connection). */
VEXMO_API int32_t MXX_get_conn_state_id(int32_t handle);
/* Registers handler for received frames with this code (MXX_HOOK_ANY: frames no other handler
 * took). 0, also for a repeated pair or an unknown handle; -1 when the table is full. */
VEXMO_API int32_t MXX_hook_async_event(int32_t handle, uint16_t code, MXX_async_event_fn handler);
/* Sets how many times each waited command on the connection is written (values below 1 count
 * as 1). */
VEXMO_API void MXX_set_cmd_num_try(int32_t handle, int32_t num_try);

/* Lists the attached instruments into entries, max_entries entries of MXX_CONN_STRING_SIZE bytes
 * each, each a NUL-terminated connection string; *count receives how many. The transport's
 * result, or -1 for a null count, or null entries with max_entries above 0. */
VEXMO_API int32_t MXX_list_usb_devices(char *entries, int32_t max_entries, int32_t *count);
/* The builders write a NUL-terminated connection string of at most MXX_CONN_STRING_SIZE bytes
 * into out and return 0, the transport's error, or -1 for a null argument (the USB builder also
 * for a text that does not start with "USBF", "USBS" or "USBU"). */
VEXMO_API int32_t MXX_make_usb_conn_string(char *out, const char *text, int32_t index);
VEXMO_API int32_t MXX_make_serial_conn_string(char *out, uint16_t port);
VEXMO_API int32_t MXX_make_serial_path_conn_string(char *out, const char *path);
VEXMO_API int32_t MXX_make_bt_conn_string(char *out, const char *address, int32_t channel);
VEXMO_API int32_t MXX_make_net_conn_string(char *out, const char *host, uint16_t port);

/* Bluetooth pairing PIN: four decimal digits. Returns 0, or -1 (setting unchanged). */
VEXMO_API int32_t MXX_set_bt_pin(const char *pin);
/* 1 when Bluetooth can be used on this machine, else 0. */
VEXMO_API int32_t MXX_bt_is_available(void);
/* Starts a discovery of this instrument's kind; found is called for each device on a transport
 * thread. 0, -1 for a null found, or the transport's error. */
VEXMO_API int32_t MXX_comm_bt_discover(MXX_bt_found_fn found, void *user);
/* Stops reporting devices of a running discovery; the transport's result. */
VEXMO_API int32_t MXX_comm_bt_discover_cancel(void);
/* Waits up to timeout_ms for the discovery to end; *found_count (optional) receives the number
 * of devices found. The discovery's result, or -1003 while it still runs. */
VEXMO_API int32_t MXX_comm_bt_discover_wait(int32_t timeout_ms, int32_t *found_count);

/* ---- Generic device commands ---------------------------------------------------------- */
/* Each returns a command result. wait 0 writes the frame once and returns the write's result.
 * Output buffers may be null (nothing is copied); on any failure nothing is copied. */

#define M17_DEVICE_KIND 3
#define M17_FW_VERSION_SIZE 8  /* firmware text: not terminated when it fills all 8 */
#define M17_SERIAL_TEXT_SIZE 9 /* serial number: up to 8 characters and a terminator */
#define M17_MODEL_REV_SIZE 4
#define M17_ERASE_OUT_SIZE 4
#define M17_EXT_FLASH_READ_SIZE 64
#define M17_EXT_FLASH_WRITE_MAX 65531

#pragma pack(push, 1)
typedef struct M17_time_rec {
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
} M17_time_rec;
#pragma pack(pop)

/* Firmware version text into text, M17_FW_VERSION_SIZE bytes (cleared first). */
VEXMO_API int32_t M17_get_fw_version(int32_t handle, char *text, int32_t wait);
/* The instrument's clock into *time (24 bytes), only from an answer of exactly 24 bytes. */
VEXMO_API int32_t M17_get_time(int32_t handle, M17_time_rec *time, int32_t wait);
/* Sets the clock from *time (24 bytes read; -1 for null). */
VEXMO_API int32_t M17_set_time(int32_t handle, const M17_time_rec *time, int32_t wait);
/* Serial number into text, M17_SERIAL_TEXT_SIZE bytes (cleared first, always terminated). */
VEXMO_API int32_t M17_get_serial(int32_t handle, char *text, int32_t wait);
/* Model revision into value, M17_MODEL_REV_SIZE bytes. */
VEXMO_API int32_t M17_get_model_rev(int32_t handle, void *value, int32_t wait);
/* Restarts the instrument; never waits, returns the write's result. */
VEXMO_API int32_t M17_restart(int32_t handle);
/* Erases the external flash (up to 60 s); its answer into erase_out, M17_ERASE_OUT_SIZE bytes. */
VEXMO_API int32_t M17_erase_ext_flash(int32_t handle, void *erase_out, int32_t wait);
/* M17_EXT_FLASH_READ_SIZE bytes of external flash at address into data. */
VEXMO_API int32_t M17_read_ext_flash(int32_t handle, uint16_t address, void *data, int32_t wait);
/* Writes length bytes of data (0..M17_EXT_FLASH_WRITE_MAX, else -1; null data sends zeros). */
VEXMO_API int32_t M17_write_ext_flash(int32_t handle, uint16_t address, const void *data,
                                      int32_t length, int32_t wait);
/* Starts a firmware update with two values (waits up to 30 s). */
VEXMO_API int32_t M17_flash_FW(int32_t handle, uint32_t first, uint32_t second, int32_t wait);
/* Sets the serial number from the first 8 characters of text (-1 for null: nothing sent). */
VEXMO_API int32_t M17_set_serial(int32_t handle, const char *text, int32_t wait);
/* Sets the model revision. */
VEXMO_API int32_t M17_set_model_rev(int32_t handle, uint32_t value, int32_t wait);
/* Identification pair of a generic instrument, for MXX_connect. */
VEXMO_API int M17_probe(int32_t handle, int32_t probe_count);
VEXMO_API int M17_test_probe(int32_t handle, const uint8_t *frame, uint32_t *device_kind,
                             int32_t probe_count);

/* ---- Measuring device commands -------------------------------------------------------- */
/* Each returns a command result, as the generic commands do. */

#define M21_DEVICE_KIND 10
#define M21_PARAM_BLOCK_SIZE 4319
#define M21_PARAM_WRITE_SIZE 319
#define M21_PARAM_ENTRY_COUNT_OFFSET 94
#define M21_LOG_ENTRIES_PER_SLICE 32
#define M21_STATE_SIZE 4
#define M21_STATUS_SIZE 20
#define M21_MEASURE_SIZE 4
#define M21_SCREEN_SIZE 1060
#define M21_FILE_NAME_SIZE 32 /* longer names are cut */
#define M21_READ_MAX 3996     /* data bytes one read answer carries */
#define M21_WRITE_MAX 4056    /* data bytes one write carries */
#define M21_MEMORY_TEXT_MAX 2044

#pragma pack(push, 1)
typedef struct M21_file_req {
    char name[32];
    int32_t offset;
    int32_t length;
} M21_file_req;

typedef struct log_entry {
    int32_t value;
    uint8_t flags; /* bit 0: the entry has a note */
} log_entry;

typedef struct M21_param_block {
    uint8_t bytes[M21_PARAM_BLOCK_SIZE];
} M21_param_block;
#pragma pack(pop)

/* Memory use into *usage and its text into text: text_size bytes, NUL-padded, not terminated
 * when the text fills them. */
VEXMO_API int32_t M21_Memory_Usage(int32_t handle, int32_t *usage, char *text, int32_t text_size,
                                   int32_t wait);
VEXMO_API int32_t M21_Send_Event(int32_t handle, int32_t event, int32_t wait);
VEXMO_API int32_t M21_Set_State(int32_t handle, int32_t state, int32_t wait);
/* The state into state, M21_STATE_SIZE bytes. */
VEXMO_API int32_t M21_Get_State(int32_t handle, void *state, int32_t wait);
/* The parameter block into *params: as many bytes as the answer carries, at most
 * M21_PARAM_BLOCK_SIZE; the entry count of the log is at M21_PARAM_ENTRY_COUNT_OFFSET. */
VEXMO_API int32_t M21_Get_Params(int32_t handle, M21_param_block *params, int32_t wait);
/* Writes the first M21_PARAM_WRITE_SIZE bytes of *params (-1 for null). */
VEXMO_API int32_t M21_Set_Params(int32_t handle, const M21_param_block *params, int32_t wait);
/* The status into status, M21_STATUS_SIZE bytes. */
VEXMO_API int32_t M21_Get_Status(int32_t handle, void *status, int32_t wait);
/* Up to M21_LOG_ENTRIES_PER_SLICE log entries from index first on into entries (5 bytes each,
 * 160 at most): as many whole entries as the answer carries. */
VEXMO_API int32_t M21_Get_Meas_Log_Entry_List(int32_t handle, int32_t first, log_entry *entries,
                                              int32_t wait);
/* Clears the measurement log (waits up to 5 minutes). */
VEXMO_API int32_t M21_Clear_Logs(int32_t handle, int32_t value, int32_t wait);
/* The size of the file name into *size (optional). -1 for a null name. */
VEXMO_API int32_t M21_File_Info(int32_t handle, const char *name, int32_t *size, int32_t wait);
/* Writes length bytes (0..M21_WRITE_MAX, else -1; null data sends zeros) at offset. */
VEXMO_API int32_t M21_Write_File(int32_t handle, const char *name, int32_t offset, const void *data,
                                 int32_t length, int32_t wait);
/* Reads up to length bytes at offset. *count (optional) receives the count as the instrument
 * reported it, cut to the bytes its answer carries: it may be 0 or negative, or more than length.
 * dest receives min(count, length) bytes, at most M21_READ_MAX (none for a count of 0 or less).
 * An instrument delivers min(length, file size - offset): another count marks an answer that is
 * not this read's, such as a late answer of an earlier read. -1 for a null name. */
VEXMO_API int32_t M21_Read_File(int32_t handle, const char *name, void *dest, int32_t offset,
                                int32_t length, int32_t *count, int32_t wait);
/* Measures; the result into out, M21_MEASURE_SIZE bytes. */
VEXMO_API int32_t M21_Measure(int32_t handle, void *out, int32_t wait);
/* The screen into screen, M21_SCREEN_SIZE bytes. */
VEXMO_API int32_t M21_Get_Screen(int32_t handle, void *screen, int32_t wait);
/* Identification pair of the measuring instrument, for MXX_connect (vexmo_connect uses it). */
VEXMO_API int M21_probe(int32_t handle, int32_t probe_count);
VEXMO_API int M21_test_probe(int32_t handle, const uint8_t *frame, uint32_t *device_kind,
                             int32_t probe_count);

/* ---- Public device API ---------------------------------------------------------------- */

/* Starts the library (the transport and its USB watch), as MXX_init: 0; -1 when the transport
 * does not start; -1010 or -1004 when the USB watch does not, while the transport runs without
 * it (call vexmo_library_shut as after 0). */
VEXMO_API int32_t vexmo_library_init(void);
/* Stops it, closing every connection; always 0. */
VEXMO_API int32_t vexmo_library_shut(void);
/* As MXX_list_usb_devices: entries of MXX_CONN_STRING_SIZE bytes. */
VEXMO_API int32_t vexmo_list_usb_devices(char *entries, int32_t max_entries, int32_t *count);
/* Opens a connection and waits up to timeout_ms, the opening of the link included, until the
 * instrument has identified itself. 0 with *handle_out set; 255 on any failure, with -1 in
 * *handle_out, nothing left open, and the cause in vexmo_last_error(). */
VEXMO_API int32_t vexmo_connect(const char *conn_string, int32_t *handle_out, int32_t timeout_ms);
/* Why this thread's last vexmo_connect failed (0 after a success): a transport result
 * (-1005 bad string, -1006 permission, -1007 busy, -1008 no such device, -1003 time-out, -1002
 * link lost, ...), MXX_ERR_NOT_IDENTIFIED when the probes ran out without an answer from the
 * instrument, or MXX_ERR_ARGUMENT for a null argument. */
VEXMO_API int32_t vexmo_last_error(void);
/* Writes of command_code (answered with command_code + 1000) that this connection left
 * unanswered since it opened. *left: writes whose answer did not reach the command that wrote
 * them before it returned (a waited command: its writes less the answers it saw; a write nobody
 * waited for counts 1), counted before the command returns, so a call right after a command
 * sees its share. *given_up: of those, how many were still owed when their reply window (three
 * time-outs after the write, at most the time-out and ten seconds) ended: such an answer may
 * still come and could be taken by a later command of this code. Both only grow. Codes beyond
 * the first 16 seen share counts that every code's report includes, so a report may count more,
 * never fewer. Safe from any thread while commands run. 0 with both written (4 bytes each);
 * MXX_ERR_ARGUMENT for a null pointer; -1001 for a handle that no connection has; on failure
 * neither is written. */
VEXMO_API int32_t vexmo_get_unanswered(int32_t handle, uint16_t command_code, int32_t *left,
                                       int32_t *given_up);
/* The link of an open connection as it was opened (after a reconnect, the new handle's).
 * 0; -1001 for a handle no connection has; -1005 for a null info or a size below this
 * version's. */
VEXMO_API int32_t vexmo_get_link_info(int32_t handle, vexmo_link_info *info);
/* The same of a connection string, opening nothing (a USB string's device is looked up among
 * the attached instruments): for a connection that could not be made. 0, or -1005 for a string
 * not in the transport's syntax, a null argument or a small size. */
VEXMO_API int32_t vexmo_describe_link(const char *conn_string, vexmo_link_info *info);
/* A text for every result any call returns; never null. */
VEXMO_API const char *vexmo_strerror(int32_t code);
/* The library's version, VEXMO_VERSION_STRING of the build. */
VEXMO_API const char *vexmo_version(void);
/* Closes the connection and returns once its link is closed; the transport's result. */
VEXMO_API int32_t vexmo_disconnect(int32_t handle);
/* As M17_get_serial with waiting: text of M17_SERIAL_TEXT_SIZE bytes. */
VEXMO_API int32_t vexmo_get_serial(int32_t handle, char *text);
/* As M17_get_fw_version with waiting (M17_FW_VERSION_SIZE bytes); 255 for any failure. */
VEXMO_API int32_t vexmo_get_fw_version(int32_t handle, char *text);
/* As M17_get_time with waiting (24 bytes); 255 for any failure. */
VEXMO_API int32_t vexmo_get_time(int32_t handle, M17_time_rec *time);
/* As M17_set_time with waiting; 255 for any failure, a null time included. */
VEXMO_API int32_t vexmo_set_time(int32_t handle, const M17_time_rec *time);
/* The remaining calls pass the command functions' results on unchanged. */
VEXMO_API int32_t vexmo_restart(int32_t handle);
VEXMO_API int32_t vexmo_get_params(int32_t handle, M21_param_block *params, int32_t wait);
VEXMO_API int32_t vexmo_set_params(int32_t handle, const M21_param_block *params, int32_t wait);
VEXMO_API int32_t vexmo_get_status(int32_t handle, void *status, int32_t wait);
VEXMO_API int32_t vexmo_get_meas_log_entry_list(int32_t handle, int32_t first, log_entry *entries,
                                                int32_t wait);
VEXMO_API int32_t vexmo_file_info(int32_t handle, const char *name, int32_t *size, int32_t wait);
VEXMO_API int32_t vexmo_write_file(int32_t handle, const char *name, int32_t offset,
                                   const void *data, int32_t length, int32_t wait);
VEXMO_API int32_t vexmo_read_file(int32_t handle, const char *name, void *dest, int32_t offset,
                                  int32_t length, int32_t *count, int32_t wait);
VEXMO_API int32_t vexmo_clear_logs(int32_t handle, int32_t value, int32_t wait);
VEXMO_API int32_t vexmo_send_event(int32_t handle, int32_t event, int32_t wait);
VEXMO_API int32_t vexmo_set_state(int32_t handle, int32_t state, int32_t wait);
VEXMO_API int32_t vexmo_get_state(int32_t handle, void *state, int32_t wait);
VEXMO_API int32_t vexmo_get_screen(int32_t handle, void *screen, int32_t wait);

#ifdef __cplusplus
}
#endif

#endif

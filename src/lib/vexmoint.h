/* libvexmoint: the instrument's framed command protocol.
 * Frame engine (MXX_*), generic device commands (M17_*), measuring device commands (M21_*) and
 * the public device API (vexmo_*). Results are integers; 0 means success. */
#ifndef VEXMOINT_H
#define VEXMOINT_H

#include <stdint.h>

#if defined(_WIN32)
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

/* Command results: 0 success, 1 the instrument refused or reported failure, 255 no answer (also
 * when every attempt was answered only with a resend notice), a transport code (COMM_ERR_*,
 * negative, from -1001 on), or one of the library's own: */
#define MXX_ERR_ARGUMENT        (-1)    /* a null buffer or a value out of range; nothing sent */
#define MXX_ERR_ANSWER_TOO_LONG (-2001) /* the answer does not fit the caller's buffer; nothing
                                           copied */
#define MXX_ERR_ANSWER_SIZE     (-2002) /* the answer is not the size of the record the command
                                           reads; nothing copied */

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

VEXMO_API int32_t MXX_connect(const char *conn_string, int32_t *handle_out,
                              MXX_identified_fn on_identified, MXX_conn_event_fn on_link_down,
                              MXX_conn_event_fn on_released, MXX_probe_fn probe,
                              MXX_test_probe_fn test_probe, void *user_data);
VEXMO_API int32_t MXX_send_cmd(int32_t handle, uint16_t code, const void *inbuff,
                               int32_t inbuff_size, void *outbuff, int32_t outbuff_size,
                               int32_t *answer_len, int32_t *answer_param,
                               int32_t *answer_status, int32_t timeout_ms, int32_t wait);

VEXMO_API int32_t MXX_init(MXX_wait_fn wait_callback, MXX_usb_event_fn usb_watch,
                           void *usb_watch_user);
VEXMO_API int32_t MXX_shut(void);
VEXMO_API int32_t MXX_idle_wait(int32_t a, uint16_t b, int32_t c);
VEXMO_API int32_t MXX_wait_connected(int32_t handle, int32_t timeout_ms);
VEXMO_API int32_t MXX_disconnect(int32_t handle);
VEXMO_API int32_t MXX_get_conn_state_id(int32_t handle);
VEXMO_API int32_t MXX_hook_async_event(int32_t handle, uint16_t code, MXX_async_event_fn handler);
VEXMO_API void MXX_set_cmd_num_try(int32_t handle, int32_t num_try);

/* entries: max_entries entries of 128 bytes each. */
VEXMO_API int32_t MXX_list_usb_devices(char *entries, int32_t max_entries, int32_t *count);
/* out holds 128 bytes in every builder. */
VEXMO_API int32_t MXX_make_usb_conn_string(char *out, const char *text, int32_t index);
VEXMO_API int32_t MXX_make_serial_conn_string(char *out, uint16_t port);
VEXMO_API int32_t MXX_make_serial_path_conn_string(char *out, const char *path);
VEXMO_API int32_t MXX_make_bt_conn_string(char *out, const char *address, int32_t channel);
VEXMO_API int32_t MXX_make_net_conn_string(char *out, const char *host, uint16_t port);

/* Bluetooth pairing PIN: four decimal digits. Returns 0, or -1 (setting unchanged). */
VEXMO_API int32_t MXX_set_bt_pin(const char *pin);
VEXMO_API int32_t MXX_bt_is_available(void);
VEXMO_API int32_t MXX_comm_bt_discover(MXX_bt_found_fn found, void *user);
VEXMO_API int32_t MXX_comm_bt_discover_cancel(void);
VEXMO_API int32_t MXX_comm_bt_discover_wait(int32_t timeout_ms, int32_t *found_count);

/* ---- Generic device commands ---------------------------------------------------------- */

#define M17_DEVICE_KIND 3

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

VEXMO_API int32_t M17_get_fw_version(int32_t handle, char *text, int32_t wait);
VEXMO_API int32_t M17_get_time(int32_t handle, M17_time_rec *time, int32_t wait);
VEXMO_API int32_t M17_set_time(int32_t handle, const M17_time_rec *time, int32_t wait);
VEXMO_API int32_t M17_get_serial(int32_t handle, char *text, int32_t wait);
VEXMO_API int32_t M17_get_model_rev(int32_t handle, void *value, int32_t wait);
VEXMO_API int32_t M17_restart(int32_t handle);
VEXMO_API int32_t M17_erase_ext_flash(int32_t handle, void *erase_out, int32_t wait);
VEXMO_API int32_t M17_read_ext_flash(int32_t handle, uint16_t address, void *data, int32_t wait);
VEXMO_API int32_t M17_write_ext_flash(int32_t handle, uint16_t address, const void *data,
                                      int32_t length, int32_t wait);
VEXMO_API int32_t M17_flash_FW(int32_t handle, uint32_t first, uint32_t second, int32_t wait);
VEXMO_API int32_t M17_set_serial(int32_t handle, const char *text, int32_t wait);
VEXMO_API int32_t M17_set_model_rev(int32_t handle, uint32_t value, int32_t wait);
VEXMO_API int M17_probe(int32_t handle, int32_t probe_count);
VEXMO_API int M17_test_probe(int32_t handle, const uint8_t *frame, uint32_t *device_kind,
                             int32_t probe_count);

/* ---- Measuring device commands -------------------------------------------------------- */

#define M21_DEVICE_KIND 10
#define M21_PARAM_BLOCK_SIZE 4319
#define M21_PARAM_WRITE_SIZE 319
#define M21_PARAM_ENTRY_COUNT_OFFSET 94
#define M21_LOG_ENTRIES_PER_SLICE 32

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

VEXMO_API int32_t M21_Memory_Usage(int32_t handle, int32_t *usage, char *text, int32_t text_size,
                                   int32_t wait);
VEXMO_API int32_t M21_Send_Event(int32_t handle, int32_t event, int32_t wait);
VEXMO_API int32_t M21_Set_State(int32_t handle, int32_t state, int32_t wait);
VEXMO_API int32_t M21_Get_State(int32_t handle, void *state, int32_t wait);
VEXMO_API int32_t M21_Get_Params(int32_t handle, M21_param_block *params, int32_t wait);
VEXMO_API int32_t M21_Set_Params(int32_t handle, const M21_param_block *params, int32_t wait);
VEXMO_API int32_t M21_Get_Status(int32_t handle, void *status, int32_t wait);
VEXMO_API int32_t M21_Get_Meas_Log_Entry_List(int32_t handle, int32_t first, log_entry *entries,
                                              int32_t wait);
VEXMO_API int32_t M21_Clear_Logs(int32_t handle, int32_t value, int32_t wait);
VEXMO_API int32_t M21_File_Info(int32_t handle, const char *name, int32_t *size, int32_t wait);
VEXMO_API int32_t M21_Write_File(int32_t handle, const char *name, int32_t offset,
                                 const void *data, int32_t length, int32_t wait);
VEXMO_API int32_t M21_Read_File(int32_t handle, const char *name, void *dest, int32_t offset,
                                int32_t length, int32_t *count, int32_t wait);
VEXMO_API int32_t M21_Measure(int32_t handle, void *out, int32_t wait);
VEXMO_API int32_t M21_Get_Screen(int32_t handle, void *screen, int32_t wait);
VEXMO_API int M21_probe(int32_t handle, int32_t probe_count);
VEXMO_API int M21_test_probe(int32_t handle, const uint8_t *frame, uint32_t *device_kind,
                             int32_t probe_count);

/* ---- Public device API ---------------------------------------------------------------- */

VEXMO_API int32_t vexmo_library_init(void);
VEXMO_API int32_t vexmo_library_shut(void);
VEXMO_API int32_t vexmo_list_usb_devices(char *entries, int32_t max_entries, int32_t *count);
VEXMO_API int32_t vexmo_connect(const char *conn_string, int32_t *handle_out, int32_t timeout_ms);
VEXMO_API int32_t vexmo_disconnect(int32_t handle);
VEXMO_API int32_t vexmo_get_serial(int32_t handle, char *text);
VEXMO_API int32_t vexmo_get_fw_version(int32_t handle, char *text);
VEXMO_API int32_t vexmo_get_time(int32_t handle, M17_time_rec *time);
VEXMO_API int32_t vexmo_set_time(int32_t handle, const M17_time_rec *time);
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

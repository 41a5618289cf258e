/* SPDX-License-Identifier: MIT */
/* tarvel: byte-stream transport for instrument links (USB serial, serial, TCP, Bluetooth).
 *
 * Each open connection has one I/O thread that is the only caller of the connection's event
 * procedure, so event calls for one connection never overlap. Event order: LINK_UP once the link
 * is open, DATA for every read, TICK after each tick period without received data (the period
 * restarts with every DATA event), LINK_DOWN when the link fails, RELEASED
 * last (after comm_disconnect or comm_shut). No transport lock is held while the event procedure
 * runs: it may call comm_write, comm_signal_connected, comm_fill_rsp_buff and walk the container.
 *
 * Texts are UTF-8 on every platform: a device path in a connection string is converted to
 * UTF-16 for the system on Windows.
 *
 * Connection strings (at most COMM_CONN_STRING_MAX bytes with the terminator):
 *   USBS:<port>/<pid>     USB serial instrument; <port> is the USB port path (the sysfs name of
 *   USBF:<port>/<pid>     the USB device, e.g. 1-1.4), <pid> the product id in hexadecimal. The
 *   USBU:<port>/<pid>     three prefixes open the same way.
 *   COM<n>:<baud>,<data>,<stop>,<parity>,<flow>   serial port number n >= 1: /dev/ttyS<n-1> on
 *       Linux, the port COMn on Windows
 *   TTY:<path>:<baud>,<data>,<stop>,<parity>,<flow>   serial device by path (also ptys)
 *       parity 0 none, 1 odd, 2 even; flow 0 none, 1 RTS/CTS
 *   TCP:<host>:<port>,<connect timeout ms>   host may be a name, IPv4 or [IPv6]
 *   BT:<address>,<channel>,<class hex>,<auth>,<pairing timeout ms>   RFCOMM; channel 0 means 1.
 *       The pairing PIN never appears in the string: the builder keeps it in the transport's
 *       memory, keyed by the address.
 */
#ifndef TARVEL_H
#define TARVEL_H

#include <stdint.h>

/* TARVEL_STATIC (Windows): declarations without dllimport, for code linked to a static stand-in
 * of the transport (the engine's unit tests); mingw still links such calls through the DLL's
 * import library. */
#if defined(_WIN32) && defined(TARVEL_STATIC) && !defined(TARVEL_BUILDING)
#  define TARVEL_API
#elif defined(_WIN32)
#  if defined(TARVEL_BUILDING)
#    define TARVEL_API __declspec(dllexport)
#  else
#    define TARVEL_API __declspec(dllimport)
#  endif
#else
#  define TARVEL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Event codes passed to the event procedure (only the low 8 bits count). */
#define COMM_EV_LINK_UP 1
#define COMM_EV_LINK_DOWN 2
#define COMM_EV_RELEASED 3
#define COMM_EV_DATA 5
#define COMM_EV_TICK 6

/* Size of a connection string buffer and of one USB device list entry. */
#define COMM_CONN_STRING_MAX 128

/* Error codes: negative and distinct; append only. */
#define COMM_OK 0
#define COMM_ERR_HANDLE -1001     /* no open connection has this handle */
#define COMM_ERR_LINK_DOWN -1002  /* the link is down or closed */
#define COMM_ERR_TIMEOUT -1003    /* a write or wait did not finish in time */
#define COMM_ERR_IO -1004         /* the operating system reported an I/O error */
#define COMM_ERR_CONN_STR -1005   /* malformed connection string or argument */
#define COMM_ERR_PERMISSION -1006 /* the device exists but may not be opened by this user */
#define COMM_ERR_BUSY -1007       /* another program holds the device */
#define COMM_ERR_NO_DEVICE -1008  /* no such device, host or port */
#define COMM_ERR_NOT_INIT -1009   /* comm_init has not been called */
#define COMM_ERR_NO_MEMORY -1010
#define COMM_ERR_TOO_LONG -1011    /* the result would not fit in COMM_CONN_STRING_MAX bytes */
#define COMM_ERR_UNSUPPORTED -1012 /* link kind not available in this build or on this machine */
#define COMM_ERR_NOT_A_PORT \
  -1013                        /* the path names a file, a directory or a device that is not a
                                      serial port */
#define COMM_ERR_REFUSED -1014 /* the host refused the connection: nothing listens on the port */

/* Connection states reported by comm_get_state. */
#define COMM_STATE_UNKNOWN 0 /* no such connection */
#define COMM_STATE_OPENING 1
#define COMM_STATE_UP 2        /* link open, not yet identified */
#define COMM_STATE_CONNECTED 3 /* identified (signal given with result 0) */
#define COMM_STATE_FAILED 4    /* identification failed (event procedure returned -1) */
#define COMM_STATE_DOWN 5      /* link lost */
#define COMM_STATE_CLOSING 6

typedef int32_t (*comm_event_fn)(int32_t handle, int32_t event, const uint8_t *data, int32_t length,
                                 void *user_data);

/* USB device watch: event is COMM_USB_ARRIVED or COMM_USB_REMOVED, conn_string the device. */
#define COMM_USB_ARRIVED 1
#define COMM_USB_REMOVED 2
typedef void (*comm_usb_event_fn)(int32_t event, const char *conn_string, void *user);

/* Bluetooth discovery: called once per device found whose class matches. */
typedef void (*comm_bt_found_fn)(const char *address, const char *name, uint32_t device_class,
                                 void *user);

/* Library life. comm_shut disconnects every connection and waits for their release events. */
TARVEL_API int32_t comm_init(void);
TARVEL_API int32_t comm_shut(void);
TARVEL_API const char *comm_strerror(int32_t code);

/* Connections. read_chunk is the largest DATA event, tick_ms the idle period
 * before a tick. On a non-zero
 * result no event follows and the caller still owns user_data. */
TARVEL_API int32_t comm_connect(int32_t *handle, const char *conn_string, comm_event_fn proc,
                                int32_t read_chunk, int32_t tick_ms, void *user_data);
/* comm_connect with the opening of the link bounded to open_limit_ms (a TCP connect or
 * Bluetooth pairing never waits longer, whatever the string says); 0 or less: no bound beyond
 * the string's, as comm_connect. Same results. */
TARVEL_API int32_t comm_connect_within(int32_t *handle, const char *conn_string, comm_event_fn proc,
                                       int32_t read_chunk, int32_t tick_ms, void *user_data,
                                       int32_t open_limit_ms);
/* comm_disconnect closes a connection. Outside the transport's threads it returns once the link
 * is closed, so the same device can be opened again at once (the RELEASED event may still be
 * running or yet to come); it waits for the event procedure's current call, so the caller must not
 * hold anything that call waits for. Inside an event procedure or a USB or Bluetooth callback it
 * returns at once and the link closes after that call has returned. */
TARVEL_API int32_t comm_disconnect(int32_t handle);
TARVEL_API int32_t comm_get_state(int32_t handle);
TARVEL_API int32_t comm_write(int32_t handle, const void *bytes, int32_t length, int32_t flags,
                              int32_t timeout_ms);

/* What the transport knows of a link, as libserialport's sp_get_port_transport tells a port's:
 * set size to sizeof(comm_link_info) before the call. Later versions only add members at the
 * end and fill no more than size says, so a caller built against this header keeps working. */
#define COMM_LINK_USB 0
#define COMM_LINK_SERIAL 1 /* COM<n> and TTY: */
#define COMM_LINK_TCP 2
#define COMM_LINK_BLUETOOTH 3
#define COMM_DEVICE_NODE_MAX 256
typedef struct comm_link_info {
    int32_t size; /* the caller's sizeof(comm_link_info) */
    int32_t kind; /* COMM_LINK_* */
    /* The speed the string sets for a serial port; 0 for USB, TCP and Bluetooth, whose string
     * names none. */
    int32_t baud;
    /* The device the link opens, terminated: /dev/ttyUSB0, a pty, COM3. "" for TCP and
     * Bluetooth, and for a USB instrument not attached now. */
    char device[COMM_DEVICE_NODE_MAX];
} comm_link_info;
/* The link of an open connection, as it was opened. COMM_OK, COMM_ERR_HANDLE, or
 * COMM_ERR_CONN_STR for a null info or a size below that of this version. */
TARVEL_API int32_t comm_get_link_info(int32_t handle, comm_link_info *info);
/* The same of a connection string, opening nothing: for a USB string the device is looked up
 * among the attached ones. COMM_OK, or COMM_ERR_CONN_STR for a string not in the syntax above, a
 * null argument or a small size. */
TARVEL_API int32_t comm_describe_link(const char *conn_string, comm_link_info *info);

/* Identification signal: raised inside an event call, it takes effect when that call returns
 * (result 0: identified; -1: failed, and the transport closes the connection). */
TARVEL_API int32_t comm_signal_connected(int32_t handle);
TARVEL_API int32_t comm_wait_connected(int32_t handle, int32_t timeout_ms);

/* Container walk: yields open connections in ascending handle order; *iterator holds the last
 * handle yielded. Returns non-zero while it yields one. */
TARVEL_API void comm_data_cntr_init(uint32_t *iterator);
TARVEL_API int32_t comm_get_data(uint32_t *iterator, int32_t *handle, void **user_data);

/* Answer buffers: up to three (code, buffer, capacity); a second registration on the same
 * connection waits until the first is unhooked. A code of 0 leaves that slot unused. */
TARVEL_API int32_t comm_hook_response(int32_t handle, uint32_t code1, void *buf1, int32_t cap1,
                                      uint32_t code2, void *buf2, int32_t cap2, uint32_t code3,
                                      void *buf3, int32_t cap3);
TARVEL_API int32_t comm_unhook_response(int32_t handle);
/* Copies length bytes of frame into each registered buffer of its code that is free and holds
 * them all (a frame that does not fit is dropped). The waiter is woken at once, or, when called
 * from the connection's own event procedure, as soon as that event call returns. */
TARVEL_API int32_t comm_fill_rsp_buff(int32_t handle, uint32_t code, const void *frame,
                                      int32_t length);
/* Waits up to timeout_ms for a frame not yet reported; writes the three lengths (0: none, 4
 * bytes each) and forgets them. COMM_OK, or COMM_ERR_TIMEOUT, COMM_ERR_LINK_DOWN or
 * COMM_ERR_HANDLE. */
TARVEL_API int32_t comm_wait_response(int32_t handle, int32_t *len1, int32_t *len2, int32_t *len3,
                                      int32_t timeout_ms);

/* USB. Entries are COMM_CONN_STRING_MAX bytes each; empty manufacturer or product texts match
 * any device. Entries are sorted by port path. */
TARVEL_API int32_t comm_list_devices_usb(int32_t flags, char *entries, int32_t max_entries,
                                         int32_t *count, const char *manufacturer,
                                         const char *product, uint16_t vid_min, uint16_t vid_max,
                                         uint16_t pid_min, uint16_t pid_max);
/* Starts the USB device watch, or only replaces its callback when it runs. The watch takes a USB
 * link down when its device goes; fn (may be null) hears of instruments arriving and leaving.
 * On Linux the devices already present are looked up only once a callback is set. */
TARVEL_API int32_t comm_usb_register(comm_usb_event_fn fn, void *user);
/* Stops the watch; COMM_ERR_BUSY from the watch's own callback. */
TARVEL_API int32_t comm_usb_deregister(void);

/* Connection-string builders; each writes at most COMM_CONN_STRING_MAX bytes into out. */
/* text is "USBx:<port>[/...]" or just "USBx" / "USBx:", in which case the index-th attached
 * device (0-based, in list order) with this vendor and product id is chosen. */
TARVEL_API int32_t comm_make_conn_string_usb(char *out, const char *text, int32_t index,
                                             uint16_t vid, uint16_t pid);
TARVEL_API int32_t comm_make_conn_string_serial(char *out, uint32_t port, int32_t baud,
                                                int32_t data_bits, int32_t stop_bits,
                                                int32_t parity, int32_t flow);
TARVEL_API int32_t comm_make_conn_string_serial_path(char *out, const char *path, int32_t baud,
                                                     int32_t data_bits, int32_t stop_bits,
                                                     int32_t parity, int32_t flow);
TARVEL_API int32_t comm_make_conn_string_bt(char *out, const char *address, int32_t channel,
                                            uint32_t device_class, int32_t auth, const char *pin,
                                            int32_t pairing_timeout_ms);
TARVEL_API int32_t comm_make_conn_string_net(char *out, const char *host, uint32_t port,
                                             int32_t connect_timeout_ms);

/* Bluetooth. comm_bt_is_available: 1 when an adapter is present, else 0. */
TARVEL_API int32_t comm_bt_is_available(void);
TARVEL_API int32_t comm_bt_discover(comm_bt_found_fn fn, uint32_t device_class, void *user);
TARVEL_API int32_t comm_bt_discover_cancel(void);
TARVEL_API int32_t comm_bt_discover_wait(int32_t timeout_ms, int32_t *found_count);

#ifdef __cplusplus
}
#endif

#endif

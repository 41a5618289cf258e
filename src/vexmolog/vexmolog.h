/* SPDX-License-Identifier: MIT */
/*
 * vexmolog.h: an instrument's log on this computer, behind a C ABI: downloading it into a
 * folder (resumable, checked, with progress and a cancel), reading a folder back with the
 * problems its checksums reveal, and decoding a record file. vexmo is built on it, and so is
 * the Python package; any other front end calls the same code.
 *
 * Results are the numbers of vexmo's exit status (VEXMOLOG_*); vexmolog_strerror names them.
 * Nothing throws. Every function may be called from any thread; downloads on different
 * connections may run at once. A vexmolog_folder is used by one thread at a time.
 * The connection handles are libvexmoint's (vexmo_connect); vexmo_library_init must have
 * succeeded before any function that talks to an instrument is called.
 */
#ifndef VEXMOLOG_H
#define VEXMOLOG_H

#include <stdint.h>

#if defined(VEXMOLOG_STATIC)
#  define VEXMOLOG_API
#elif defined(_WIN32)
#  if defined(VEXMOLOG_BUILDING)
#    define VEXMOLOG_API __declspec(dllexport)
#  else
#    define VEXMOLOG_API __declspec(dllimport)
#  endif
#else
#  define VEXMOLOG_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results. */
#define VEXMOLOG_OK 0
#define VEXMOLOG_FAILED 1         /* on this computer: a file, the folder lock, memory */
#define VEXMOLOG_BAD_ARGUMENT 2   /* a null pointer, a bad connection string, a small buffer */
#define VEXMOLOG_NOT_FOUND 3      /* no instrument found */
#define VEXMOLOG_CONNECT_FAILED 4 /* permission, busy, no answer to the identification */
#define VEXMOLOG_COMMAND_FAILED 5 /* the instrument failed or did not answer a command */
#define VEXMOLOG_INCOMPLETE 6     /* records missing or damaged, or the run was cancelled */

#define VEXMOLOG_RECORD_SIZE 4063  /* bytes of one record file */
#define VEXMOLOG_MAX_POINTS 480    /* points of a series */
#define VEXMOLOG_MAX_ENTRIES 65536 /* slots of the log entry table */
#define VEXMOLOG_TEXT_SIZE 16      /* unit texts and the serial number, terminated */

/* Message levels. */
#define VEXMOLOG_NOTE 0  /* what is going on ("70 records on A1234567, ...") */
#define VEXMOLOG_ERROR 1 /* a failure, said in words a user can act on */
#define VEXMOLOG_TRACE 2 /* one line per library call, only with verbose set */

/* Called after each record and at the start: done of total records in the folder, bytes
 * moved over the link in this run. Runs on the caller's thread. */
typedef void (*vexmolog_progress_fn)(int64_t done, int64_t total, int64_t bytes, void *user);
/* One message, terminated, valid during the call; runs on the caller's thread. */
typedef void (*vexmolog_message_fn)(int32_t level, const char *text, void *user);

typedef struct vexmolog_download_options {
    int32_t force;                 /* non-zero: fetch every record again */
    int32_t wait_s;                /* after a lost link, seconds to wait for the same instrument */
    int32_t verbose;               /* non-zero: VEXMOLOG_TRACE messages */
    vexmolog_progress_fn progress; /* or null */
    vexmolog_message_fn message;   /* or null: messages are dropped */
    void *user;                    /* handed to both callbacks */
    /* Set non-zero from any thread or a signal handler: the download stops after the record
     * in hand (and any wait ends), writes what it has and returns VEXMOLOG_INCOMPLETE. Null
     * when not wanted. */
    const volatile int32_t *cancel;
} vexmolog_download_options;

/* Fills *options with the defaults: no force, no wait, no callbacks. */
VEXMOLOG_API void vexmolog_download_defaults(vexmolog_download_options *options);

/* Connects to conn (a connection string or vexmo's shorthand: a tty path, COM3, host:port, a
 * Bluetooth address; null or "" for the first USB instrument) and downloads its whole log into
 * dir (null or "" for a folder named after the serial number in the working directory), as
 * `vexmo download` does. The folder's path is written to dir_out (dir_out_size bytes,
 * terminated, cut to fit; may be null). options may be null. A VEXMOLOG_* result. */
VEXMOLOG_API int32_t vexmolog_download(const char *conn, const char *dir,
                                       const vexmolog_download_options *options, char *dir_out,
                                       int32_t dir_out_size);

/* The same on a connection the caller opened with vexmo_connect to conn. After a lost link
 * the download connects again to conn and writes the new connection's handle to *handle (the
 * old one is then closed); the caller owns whatever handle is left there. */
VEXMOLOG_API int32_t vexmolog_download_on(int32_t *handle, const char *conn, const char *dir,
                                          const vexmolog_download_options *options, char *dir_out,
                                          int32_t dir_out_size);

/* Turns what a user types after vexmo's -c (a full connection string, a tty path, a port
 * number or COM3, host:port, a Bluetooth address) into a connection string in conn
 * (conn_size bytes, terminated; 128 always suffice). VEXMOLOG_BAD_ARGUMENT when it is none of
 * these or does not fit, with the reason in error (error_size bytes, terminated, cut to fit;
 * may be null). */
VEXMOLOG_API int32_t vexmolog_resolve_conn(const char *typed, char *conn, int32_t conn_size,
                                           char *error, int32_t error_size);

/* One slot of the log entry table. */
typedef struct vexmolog_entry {
    int32_t index;  /* slot number; the record file is meas/meas%.4d.dat */
    uint32_t value; /* 0: the slot holds no record */
    uint8_t flags;  /* bit 0: the entry has a note */
} vexmolog_entry;

/* Reads the instrument's whole entry table, checked against late answers as a download reads
 * it, into entries (max_entries slots; VEXMOLOG_MAX_ENTRIES always suffice); the number of slots
 * in *count. VEXMOLOG_BAD_ARGUMENT when max_entries is too small (*count then says how many). */
VEXMOLOG_API int32_t vexmolog_read_entries(int32_t handle, vexmolog_entry *entries,
                                           int32_t max_entries, int32_t *count);

/* Reads the record file of entry into record (VEXMOLOG_RECORD_SIZE bytes), checked against
 * late answers. */
VEXMOLOG_API int32_t vexmolog_read_record(int32_t handle, const vexmolog_entry *entry,
                                          uint8_t *record);

/* Asks the instrument to take a reading; its answer (a counter of readings) in *value. */
VEXMOLOG_API int32_t vexmolog_measure(int32_t handle, uint32_t *value);

/* A record file decoded. Units are "SI", "CGS", "%" (susceptibility) and "S/m", "Ohm.m", "%"
 * (conductivity); the time is the instrument's local time as stored, no zone. */
typedef struct vexmolog_record {
    int32_t lead_value, extra_value;
    int32_t year, month, day, hour, minute, second;
    uint32_t mode;
    int32_t type; /* mode & 3 */
    int32_t curve_s, curve_c;
    int32_t pin, error, dia, lead_byte;
    float susc, cond;
    char susc_unit[VEXMOLOG_TEXT_SIZE], cond_unit[VEXMOLOG_TEXT_SIZE];
    int32_t bracket_value, point_count;
    int32_t points; /* point_count clamped to 0..VEXMOLOG_MAX_POINTS */
    float point_a[VEXMOLOG_MAX_POINTS], point_b[VEXMOLOG_MAX_POINTS];
    uint8_t point_marked[VEXMOLOG_MAX_POINTS];
} vexmolog_record;

/* Decodes size bytes of a record file into *out. VEXMOLOG_BAD_ARGUMENT unless size is
 * VEXMOLOG_RECORD_SIZE. */
VEXMOLOG_API int32_t vexmolog_decode_record(const uint8_t *bytes, int64_t size,
                                            vexmolog_record *out);

/* A download folder read back, every file taken as untrusted input. */
typedef struct vexmolog_folder vexmolog_folder;

/* Record states in a folder. */
#define VEXMOLOG_VERIFIED 0 /* the file matches its recorded checksums */
#define VEXMOLOG_MISSING 1  /* no whole file */
#define VEXMOLOG_DAMAGED 2  /* the file differs from its checksum, or has none */

/* The type is named apart from the function vexmolog_folder_entry: C has one name space for
 * both. */
typedef struct vexmolog_folder_item {
    vexmolog_entry entry;
    int32_t state; /* VEXMOLOG_VERIFIED, _MISSING or _DAMAGED */
} vexmolog_folder_item;

/* Reads dir's entry table, checksums and log.json and checks every record file against them,
 * as export does. *out is set on VEXMOLOG_OK and VEXMOLOG_INCOMPLETE (problems found; they are
 * listed by vexmolog_folder_problem); on any other result *out is null and the cause is in
 * error (error_size bytes, terminated, cut to fit; may be null). */
VEXMOLOG_API int32_t vexmolog_folder_open(const char *dir, vexmolog_folder **out, char *error,
                                          int32_t error_size);
VEXMOLOG_API void vexmolog_folder_close(vexmolog_folder *folder);

/* Entries that hold a record, in download order. */
VEXMOLOG_API int32_t vexmolog_folder_entry_count(const vexmolog_folder *folder);
/* Entry i (0 .. count-1) into *out; VEXMOLOG_BAD_ARGUMENT outside that range. */
VEXMOLOG_API int32_t vexmolog_folder_entry(const vexmolog_folder *folder, int32_t i,
                                           vexmolog_folder_item *out);
/* The verified bytes of entry i into record (VEXMOLOG_RECORD_SIZE bytes); VEXMOLOG_INCOMPLETE
 * when that record is missing or damaged. */
VEXMOLOG_API int32_t vexmolog_folder_record(const vexmolog_folder *folder, int32_t i,
                                            uint8_t *record);

/* Problems found, one line each ("meas/meas0003.dat: changed since it was saved"). */
VEXMOLOG_API int32_t vexmolog_folder_problem_count(const vexmolog_folder *folder);
/* Problem i into text (text_size bytes, terminated, cut to fit). */
VEXMOLOG_API int32_t vexmolog_folder_problem(const vexmolog_folder *folder, int32_t i, char *text,
                                             int32_t text_size);

/* Tables of the verified records, as export writes them. */
#define VEXMOLOG_TABLE_READINGS 0 /* readings.csv */
#define VEXMOLOG_TABLE_SERIES 1   /* series.csv */
#define VEXMOLOG_TABLE_ENTRIES 2  /* entries.csv */

/* The CSV text of one table into text (size bytes, not terminated); the text's length in
 * *length. VEXMOLOG_BAD_ARGUMENT when it does not fit (*length then says how many bytes it
 * needs; text may be null to ask). */
VEXMOLOG_API int32_t vexmolog_folder_table(const vexmolog_folder *folder, int32_t table, char *text,
                                           int64_t size, int64_t *length);

/* Live: while the instrument stays linked, each new log entry is fetched as it is stored and
 * saved into the folder exactly as vexmolog_download saves it, then handed to a callback. */

/* One reading just saved. The texts are terminated and valid during the callback. */
typedef struct vexmolog_live_reading {
    vexmolog_entry entry;
    char file[32];       /* "meas/meas0004.dat" */
    char sha256[65];     /* of the record's bytes as saved, lower-case hex */
    char time_local[32]; /* the instrument's time as stored, no zone */
    int32_t has_utc;     /* non-zero: time_utc holds the reading's UTC time */
    int64_t time_utc;    /* seconds since 1970 */
    int32_t type;        /* the record's type (mode & 3) */
    float susc, cond;
    char susc_unit[VEXMOLOG_TEXT_SIZE], cond_unit[VEXMOLOG_TEXT_SIZE];
    /* Where the folder's tracks place it by geotag's rules: position is "" when the folder has
     * no track, else "exact", "interpolated", "before the track", "after the track", "in a
     * gap longer than 5 s" or "no UTC time"; lat and lon only when has_place. */
    char position[64];
    int32_t has_place, has_ele;
    double lat, lon, ele;
    /* The fix in force at the reading's time, when it has a place: eph and epv in metres (NaN
     * when the receiver gave none), fix_mode 2 or 3, satellites used (-1 when not given). */
    int32_t has_quality, fix_mode, satellites;
    double eph, epv;
    /* The reading as one JSON object, no line end: what vexmo live sends its clients. */
    const char *line;
} vexmolog_live_reading;

/* Called for each reading saved, on the caller's thread. */
typedef void (*vexmolog_live_reading_fn)(const vexmolog_live_reading *reading, void *user);
/* Called after each poll: readings saved in this run, non-zero while the link is up, and the
 * receiver's state in a few words ("3D fix ±2.1 m, 9 satellites", "no fix", "no receiver"; ""
 * without a position source). */
typedef void (*vexmolog_live_state_fn)(int64_t readings, int32_t linked, const char *fix,
                                       void *user);

typedef struct vexmolog_live_options {
    int32_t wait_s;  /* after a lost link, seconds to wait for the same instrument */
    int32_t poll_ms; /* pause between polls, 50 to 60000; 0: 500 */
    int32_t verbose; /* non-zero: VEXMOLOG_TRACE messages */
    /* Or null: "gpsd" (127.0.0.1:2947), "gpsd:HOST:PORT", "nmea:PATH[:BAUD]" (a serial
     * receiver), "nmea-file:PATH". Its fixes are kept in the folder as a GPX track that
     * log.json lists, so the readings are placed by geotag's rules. */
    const char *position;
    double max_gap_s; /* track gaps longer than this give no position, 0 to 86400; 0: 5 */
    vexmolog_live_reading_fn reading; /* or null */
    vexmolog_live_state_fn state;     /* or null */
    vexmolog_message_fn message;      /* or null: messages are dropped */
    void *user;                       /* handed to every callback */
    /* Set non-zero from any thread or a signal handler: live stops after the record in hand,
     * leaves the folder as a finished download would and returns VEXMOLOG_INCOMPLETE. */
    const volatile int32_t *cancel;
} vexmolog_live_options;

/* Fills *options with the defaults: no wait, a poll every 500 ms, no callbacks. */
VEXMOLOG_API void vexmolog_live_defaults(vexmolog_live_options *options);

/* Connects to conn (as vexmolog_download takes it), downloads the log into dir as
 * vexmolog_download does, then polls the instrument and saves each new reading there until
 * cancelled or the link is lost for good. The folder's path is written to dir_out (as
 * vexmolog_download writes it). VEXMOLOG_INCOMPLETE after a cancel; another result when the
 * link or the folder failed. */
VEXMOLOG_API int32_t vexmolog_live(const char *conn, const char *dir,
                                   const vexmolog_live_options *options, char *dir_out,
                                   int32_t dir_out_size);

/* A text for a VEXMOLOG_* result. */
VEXMOLOG_API const char *vexmolog_strerror(int32_t result);
/* The project's version, as vexmo --version says it ("1.1.0"). */
VEXMOLOG_API const char *vexmolog_version(void);

#ifdef __cplusplus
}
#endif

#endif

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
 *
 * Every text, paths included, is UTF-8 on every platform, both ways: folder names given and
 * returned, messages and problems. On Windows the library converts a path to UTF-16 for the
 * system, so any name a folder can have works, whatever the ANSI code page; a text cut to fit
 * a buffer may end inside a character.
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

/* The options of a download. They grow at the end: size says how many bytes of them the caller
 * was built with, and the library reads only those (the rest keep their defaults).
 * vexmolog_download_defaults sets it. */
typedef struct vexmolog_download_options {
    int32_t size;                  /* sizeof(vexmolog_download_options) as the caller knows it */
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
    /* How the instrument's times become UTC, as vexmo download's --utc-offset, --tz and
     * --no-clock-correction: when any is set they replace the choice stored with the folder,
     * are kept in its log.json for later exports and give the rows of this download. utc_offset
     * is "+HH:MM" from -12:00 to +14:00 and tz an IANA zone name (UTF-8, terminated; null when
     * not given; not both). A value that cannot be used is VEXMOLOG_BAD_ARGUMENT, said as a
     * VEXMOLOG_ERROR message, before anything is connected or written. */
    const char *utc_offset;
    const char *tz;
    int32_t no_clock_correction; /* non-zero: the measured clock offset is not taken off */
} vexmolog_download_options;

/* Fills the size bytes of *options with the defaults (no force, no wait, no callbacks, no time
 * options) and options->size with size, the sizeof(vexmolog_download_options) of the caller's
 * header; options past what this library knows are zero. VEXMOLOG_BAD_ARGUMENT, writing
 * nothing, for a null options or a size below the first options (size to cancel). Called
 * through vexmolog_download_defaults, which gives the size. */
VEXMOLOG_API int32_t vexmolog_download_defaults_sized(vexmolog_download_options *options,
                                                      int32_t size);
#define vexmolog_download_defaults(options) \
  vexmolog_download_defaults_sized((options), (int32_t)sizeof *(options))

/* Connects to conn (a connection string or vexmo's shorthand: a tty path, COM3, host:port, a
 * Bluetooth address; null or "" for the first USB instrument) and downloads its whole log into
 * dir (null or "" for a folder named after the serial number in the working directory), as
 * `vexmo download` does. The folder's path is written to dir_out (dir_out_size bytes,
 * terminated, cut to fit; may be null). options may be null (the defaults). options->size must
 * cover the first options (size to cancel) or this header's whole struct, with nothing set past
 * what this library knows; any other is VEXMOLOG_BAD_ARGUMENT. A VEXMOLOG_* result. */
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

/* One answer of the instrument on an open connection, one command each, asked once. The
 * result is VEXMOLOG_OK, VEXMOLOG_COMMAND_FAILED or VEXMOLOG_BAD_ARGUMENT (a bad handle, a null
 * pointer, a small buffer); *cause (may be null) gets libvexmoint's own result of the command,
 * which vexmo_strerror names and which tells a refusal from no answer (0 when the command was
 * not sent). */

/* Bytes of the model revision, as the instrument sent them. */
#define VEXMOLOG_MODEL_REVISION_SIZE 4

/* The instrument's clock: its local time, no zone. */
typedef struct vexmolog_time {
    int32_t year, month, day, hour, minute, second;
} vexmolog_time;

/* The serial number or the firmware version, terminated, into text (size at least
 * VEXMOLOG_TEXT_SIZE bytes). */
VEXMOLOG_API int32_t vexmolog_read_serial(int32_t handle, char *text, int32_t size, int32_t *cause);
VEXMOLOG_API int32_t vexmolog_read_firmware(int32_t handle, char *text, int32_t size,
                                            int32_t *cause);
/* The model revision's VEXMOLOG_MODEL_REVISION_SIZE bytes into bytes. */
VEXMOLOG_API int32_t vexmolog_read_model_revision(int32_t handle, uint8_t *bytes, int32_t *cause);
/* Reads or sets the clock, as the instrument gives and takes it. */
VEXMOLOG_API int32_t vexmolog_read_clock(int32_t handle, vexmolog_time *time, int32_t *cause);
VEXMOLOG_API int32_t vexmolog_set_clock(int32_t handle, const vexmolog_time *time, int32_t *cause);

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
/* The verified bytes of entry i into record (VEXMOLOG_RECORD_SIZE bytes), read from its file
 * again (the folder keeps no record's bytes); VEXMOLOG_INCOMPLETE when that record is missing or
 * damaged, or its file no longer holds the bytes checked by vexmolog_folder_open. */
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
 * needs; text may be null to ask). The records are read again for it, and held as text until
 * vexmolog_folder_close; VEXMOLOG_FAILED when one has changed since vexmolog_folder_open. */
VEXMOLOG_API int32_t vexmolog_folder_table(const vexmolog_folder *folder, int32_t table, char *text,
                                           int64_t size, int64_t *length);

/* Reading a folder back without a call or a copy per record. */
/* Entries first .. first + count - 1 into out (count items), as vexmolog_folder_entry gives
 * each; VEXMOLOG_BAD_ARGUMENT when the range is not within 0 .. vexmolog_folder_entry_count. */
VEXMOLOG_API int32_t vexmolog_folder_entries(const vexmolog_folder *folder, int32_t first,
                                             int32_t count, vexmolog_folder_item *out);
#define VEXMOLOG_SHA256_SIZE 65 /* 64 lower-case hex digits and a NUL */
/* The SHA-256 of the text vexmolog_folder_table gives for table, known since
 * vexmolog_folder_open without that text being held, into sha256 (VEXMOLOG_SHA256_SIZE bytes),
 * and the text's length in *length. A caller holding text of this length and digest (such as
 * the folder's own readings.csv, as download and export write it) holds the table. */
VEXMOLOG_API int32_t vexmolog_folder_table_sha256(const vexmolog_folder *folder, int32_t table,
                                                  char *sha256, int64_t *length);

/* ---- A downloaded folder's files written, as vexmo export, geotag and report write them.
 * Each takes options that grow as the download's do (size first, set by the _defaults macro)
 * and says what it did through their message callback, on the caller's thread. ---- */

/* Which files export writes. */
#define VEXMOLOG_EXPORT_ALL 0  /* readings.csv, series.csv and log.json */
#define VEXMOLOG_EXPORT_CSV 1  /* readings.csv and series.csv */
#define VEXMOLOG_EXPORT_JSON 2 /* log.json */

typedef struct vexmolog_export_options {
    int32_t size;                /* sizeof(vexmolog_export_options) as the caller knows it */
    int32_t format;              /* VEXMOLOG_EXPORT_ALL, _CSV or _JSON */
    int32_t verbose;             /* non-zero: VEXMOLOG_TRACE messages */
    vexmolog_message_fn message; /* or null: messages are dropped */
    void *user;                  /* handed to message */
    /* As in vexmolog_download_options: given, they replace the folder's stored choice and
     * are kept in its log.json. */
    const char *utc_offset;
    const char *tz;
    int32_t no_clock_correction;
} vexmolog_export_options;

/* Fills the size bytes of *options with the defaults (every file, the stored time options) and
 * options->size with size; VEXMOLOG_BAD_ARGUMENT, writing nothing, for a null options or a size
 * below this struct's first version. Called through vexmolog_export_defaults. */
VEXMOLOG_API int32_t vexmolog_export_defaults_sized(vexmolog_export_options *options, int32_t size);
#define vexmolog_export_defaults(options) \
  vexmolog_export_defaults_sized((options), (int32_t)sizeof *(options))

/* Rebuilds dir's readings.csv, series.csv and log.json (dir UTF-8, terminated) from its record
 * files, as `vexmo export` does: each record is taken only when it matches its checksums, under
 * the folder's lock. options may be null (the defaults). VEXMOLOG_OK; VEXMOLOG_INCOMPLETE when
 * a record is missing or damaged or a stored choice cannot be used (each said as a
 * VEXMOLOG_ERROR message; the files then leave it out); VEXMOLOG_FAILED when dir is no download
 * folder or another command holds it; VEXMOLOG_BAD_ARGUMENT for a null dir, a format or size it
 * does not know, or time options that cannot be used, before anything is written. */
VEXMOLOG_API int32_t vexmolog_export(const char *dir, const vexmolog_export_options *options);

typedef struct vexmolog_geotag_options {
    int32_t size;    /* sizeof(vexmolog_geotag_options) as the caller knows it */
    int32_t verbose; /* non-zero: VEXMOLOG_TRACE messages */
    /* Seconds between two track points beyond which no position is interpolated, 0 to 86400
     * (a day); the defaults' is 60. */
    double max_gap_s;
    vexmolog_message_fn message; /* or null: messages are dropped */
    void *user;                  /* handed to message */
    /* As in vexmolog_export_options. */
    const char *utc_offset;
    const char *tz;
    int32_t no_clock_correction;
} vexmolog_geotag_options;

/* How the rows of one table were placed on the tracks. */
typedef struct vexmolog_geotag_tally {
    int64_t rows;
    int64_t exact, interpolated;                        /* with a position */
    int64_t before_track, after_track, in_gap, no_time; /* without, and why */
} vexmolog_geotag_tally;

/* As vexmolog_export_defaults_sized, for geotag's options. */
VEXMOLOG_API int32_t vexmolog_geotag_defaults_sized(vexmolog_geotag_options *options, int32_t size);
#define vexmolog_geotag_defaults(options) \
  vexmolog_geotag_defaults_sized((options), (int32_t)sizeof *(options))

/* Copies the GPX files tracks[0 .. track_count-1] (UTF-8 paths, terminated; at least one) into
 * dir/tracks, places every reading on them by its UTC time and rebuilds the files as export
 * does, with readings.geojson, series.geojson and readings.kml, as `vexmo geotag` does. Every
 * track is read and checked before anything is written. readings and series (may be null)
 * receive the tallies of readings.csv's and series.csv's rows once the files are rewritten
 * (VEXMOLOG_OK or VEXMOLOG_INCOMPLETE), else zeros. VEXMOLOG_INCOMPLETE as export's;
 * VEXMOLOG_FAILED for a folder that is none or is held, or a track that cannot be read;
 * VEXMOLOG_BAD_ARGUMENT for null arguments, no track, a size or max_gap_s it cannot take,
 * bad time options, or a folder whose times cannot be told in UTC; each said as a message. */
VEXMOLOG_API int32_t vexmolog_geotag(const char *dir, const char *const *tracks,
                                     int32_t track_count, const vexmolog_geotag_options *options,
                                     vexmolog_geotag_tally *readings,
                                     vexmolog_geotag_tally *series);

typedef struct vexmolog_report_options {
    int32_t size;                /* sizeof(vexmolog_report_options) as the caller knows it */
    int32_t verbose;             /* non-zero: VEXMOLOG_TRACE messages */
    vexmolog_message_fn message; /* or null: messages are dropped */
    void *user;                  /* handed to message */
} vexmolog_report_options;

/* As vexmolog_export_defaults_sized, for report's options. */
VEXMOLOG_API int32_t vexmolog_report_defaults_sized(vexmolog_report_options *options, int32_t size);
#define vexmolog_report_defaults(options) \
  vexmolog_report_defaults_sized((options), (int32_t)sizeof *(options))

/* Writes one self-contained HTML page of dir into out (UTF-8 paths, terminated; out null or ""
 * for dir/report.html), as `vexmo report` does: instrument, readings, a summary per unit, a plot
 * per series and the problems found. The first problems, and the file written, are said as
 * messages. VEXMOLOG_OK; VEXMOLOG_INCOMPLETE when problems were found (the page lists them);
 * VEXMOLOG_FAILED when dir is no folder, out is one of its own files, the folder is held, no
 * record could be read, or a file error; VEXMOLOG_BAD_ARGUMENT for a null dir or options it
 * cannot read. */
VEXMOLOG_API int32_t vexmolog_report(const char *dir, const char *out,
                                     const vexmolog_report_options *options);

/* One page of several folders (days, log generations, instruments: dirs[0 .. dir_count-1],
 * UTF-8, terminated, at least one) into out, which several folders need: one table, map and
 * set of plots of all their readings, each naming its folder and instrument, and each folder's
 * problems under its name. One folder gives vexmolog_report's page. Results as
 * vexmolog_report's; VEXMOLOG_FAILED also for several folders with no out, or a folder that is
 * not there (nothing written); VEXMOLOG_BAD_ARGUMENT for null dirs or a dir_count below 1. */
VEXMOLOG_API int32_t vexmolog_report_folders(const char *const *dirs, int32_t dir_count,
                                             const char *out,
                                             const vexmolog_report_options *options);

/* Clearing the instrument's log, only behind a verified folder. */

/* Asked once the folder is verified, before anything is changed: non-zero clears. serial (the
 * instrument's) and dir are terminated and valid during the call; records is how many were
 * verified. Runs on the caller's thread. */
typedef int32_t (*vexmolog_confirm_fn)(const char *serial, int64_t records, const char *dir,
                                       void *user);

typedef struct vexmolog_clear_options {
    /* sizeof(vexmolog_clear_options) as the caller was built: later versions add members only
     * at the end and read no more than size says. vexmolog_clear_defaults sets it. */
    int32_t size;
    int32_t verbose;               /* non-zero: VEXMOLOG_TRACE messages */
    vexmolog_confirm_fn confirm;   /* or null: clear without asking */
    vexmolog_progress_fn progress; /* each read of the whole entry table: slices done of total,
                                      bytes moved in it; or null */
    vexmolog_message_fn message;   /* or null: messages are dropped */
    void *user;                    /* handed to every callback */
} vexmolog_clear_options;

/* Fills *options with the defaults: its size, no callbacks (so no question asked). */
VEXMOLOG_API int32_t vexmolog_clear_defaults_sized(vexmolog_clear_options *options, int32_t size);
#define vexmolog_clear_defaults(options) \
  vexmolog_clear_defaults_sized((options), (int32_t)sizeof *(options))

/* Connects to conn (as vexmolog_download takes it) and clears the instrument's log as `vexmo
 * clear` does: only when dir, a folder the download wrote, holds the instrument's whole entry
 * table in entries.csv, names it in log.json, and keeps every record the table holds whole,
 * matching SHA256SUMS, log.json and the instrument's bytes read again now; and only when the
 * table has not changed meanwhile. The folder is locked throughout, and log.json marked as
 * cleared before the log is. options may be null. VEXMOLOG_OK when cleared; VEXMOLOG_FAILED
 * when the folder does not keep the log, is held by another command or confirm said no
 * (nothing cleared); VEXMOLOG_COMMAND_FAILED when the instrument failed (said whether anything
 * was cleared); VEXMOLOG_BAD_ARGUMENT for a null dir or a size below this version's. */
VEXMOLOG_API int32_t vexmolog_clear_verified(const char *conn, const char *dir,
                                             const vexmolog_clear_options *options);
/* The same on a connection the caller opened with vexmo_connect and keeps. */
VEXMOLOG_API int32_t vexmolog_clear_verified_on(int32_t handle, const char *dir,
                                                const vexmolog_clear_options *options);

/* Printing records. */

/* A piece of a printout: length bytes, not terminated, valid during the call; runs on the
 * caller's thread. */
typedef void (*vexmolog_text_fn)(const char *text, int64_t length, void *user);

typedef struct vexmolog_print_options {
    int32_t size;                /* as vexmolog_clear_options' size */
    int32_t verbose;             /* non-zero: VEXMOLOG_TRACE messages */
    vexmolog_text_fn text;       /* the printout, a record at a time; or null */
    vexmolog_message_fn message; /* or null: messages are dropped */
    void *user;                  /* handed to both callbacks */
} vexmolog_print_options;

/* Fills *options with the defaults: its size, no callbacks. */
VEXMOLOG_API int32_t vexmolog_print_defaults_sized(vexmolog_print_options *options, int32_t size);
#define vexmolog_print_defaults(options) \
  vexmolog_print_defaults_sized((options), (int32_t)sizeof *(options))

/* The text printout of path, as `vexmo print` writes it: a record file, or every record of a
 * download folder in download order. A record of a folder is printed only when it matches the
 * folder's checksums, as export takes it; one that does not is said as a VEXMOLOG_ERROR
 * message and left out. A record file outside a folder's meas/ is printed as it is.
 * VEXMOLOG_OK; VEXMOLOG_INCOMPLETE when any record was left out; VEXMOLOG_FAILED when path is
 * neither, or the folder has no entry table; VEXMOLOG_BAD_ARGUMENT for a null path or a size
 * below this version's. */
VEXMOLOG_API int32_t vexmolog_print(const char *path, const vexmolog_print_options *options);
/* The text printout of one record's bytes (size bytes, VEXMOLOG_RECORD_SIZE), as `vexmo print -`
 * writes a record given on standard input: printed as it is, with nothing to check it against.
 * VEXMOLOG_OK; VEXMOLOG_BAD_ARGUMENT for null bytes, another size or a size of options below
 * this version's. */
VEXMOLOG_API int32_t vexmolog_print_record(const uint8_t *bytes, int64_t size,
                                           const vexmolog_print_options *options);

/* What an instrument says about itself. */

#define VEXMOLOG_INFO_JSON 0 /* the vexmo.info/1 document `vexmo info --json` prints */
#define VEXMOLOG_INFO_TEXT 1 /* the lines `vexmo info` prints */

typedef struct vexmolog_info_options {
    int32_t size;                /* as vexmolog_clear_options' size */
    int32_t verbose;             /* non-zero: VEXMOLOG_TRACE messages */
    int32_t format;              /* VEXMOLOG_INFO_JSON or _TEXT */
    vexmolog_text_fn text;       /* the whole document, once; or null */
    vexmolog_message_fn message; /* or null: messages are dropped */
    void *user;                  /* handed to both callbacks */
} vexmolog_info_options;

/* Fills *options with the defaults: its size, JSON, no callbacks. */
VEXMOLOG_API int32_t vexmolog_info_defaults_sized(vexmolog_info_options *options, int32_t size);
#define vexmolog_info_defaults(options) \
  vexmolog_info_defaults_sized((options), (int32_t)sizeof *(options))

/* Connects to conn (as vexmolog_download takes it) and hands what `vexmo info` shows to
 * options->text: serial number, firmware, model revision, clock and its offset from this
 * computer, the entry table's size and records, memory use, status. A read that fails is said
 * as a VEXMOLOG_ERROR message and left out (null in the JSON), the rest still given.
 * VEXMOLOG_OK; VEXMOLOG_COMMAND_FAILED when a read failed; a connection's failure as
 * vexmolog_download's; VEXMOLOG_BAD_ARGUMENT for no options, a size below this version's or an
 * unknown format. */
VEXMOLOG_API int32_t vexmolog_info(const char *conn, const vexmolog_info_options *options);
/* The same on a connection the caller opened with vexmo_connect to conn and keeps. */
VEXMOLOG_API int32_t vexmolog_info_on(int32_t handle, const char *conn,
                                      const vexmolog_info_options *options);

/* The instrument's clock. */

typedef struct vexmolog_clock_options {
    int32_t size;                /* as vexmolog_clear_options' size */
    int32_t verbose;             /* non-zero: VEXMOLOG_TRACE messages */
    int32_t format;              /* VEXMOLOG_INFO_JSON (vexmo.clock/1) or VEXMOLOG_INFO_TEXT */
    const char *set;             /* null or "": show only; "now"; "YYYY-MM-DD HH:MM:SS" */
    vexmolog_text_fn text;       /* the whole document, once; or null */
    vexmolog_message_fn message; /* or null: messages are dropped */
    void *user;                  /* handed to both callbacks */
} vexmolog_clock_options;

/* Fills *options with the defaults: its size, JSON, show only, no callbacks. */
VEXMOLOG_API int32_t vexmolog_clock_defaults_sized(vexmolog_clock_options *options, int32_t size);
#define vexmolog_clock_defaults(options) \
  vexmolog_clock_defaults_sized((options), (int32_t)sizeof *(options))

/* Connects to conn (as vexmolog_download takes it), sets the instrument's clock when options
 * say so, reads it and hands what `vexmo clock` shows to options->text: the instrument's time,
 * this computer's and the offset. VEXMOLOG_OK; VEXMOLOG_COMMAND_FAILED when the setting or the
 * reading failed; a connection's failure as vexmolog_download's; VEXMOLOG_BAD_ARGUMENT for no
 * options, a size below this version's, an unknown format or a setting of neither form. */
VEXMOLOG_API int32_t vexmolog_clock(const char *conn, const vexmolog_clock_options *options);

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
    int32_t size;    /* sizeof(vexmolog_live_options) as the caller knows it */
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

/* Fills the size bytes of *options with the defaults (no wait, a poll every 500 ms, no
 * callbacks) and options->size with size; VEXMOLOG_BAD_ARGUMENT, writing nothing, for a null
 * options or a size below this struct's first version. Called through vexmolog_live_defaults. */
VEXMOLOG_API int32_t vexmolog_live_defaults_sized(vexmolog_live_options *options, int32_t size);
#define vexmolog_live_defaults(options) \
  vexmolog_live_defaults_sized((options), (int32_t)sizeof *(options))

/* Connects to conn (as vexmolog_download takes it), downloads the log into dir as
 * vexmolog_download does, then polls the instrument and saves each new reading there until
 * cancelled or the link is lost for good. The folder's path is written to dir_out (as
 * vexmolog_download writes it). VEXMOLOG_INCOMPLETE after a cancel; another result when the
 * link or the folder failed. */
VEXMOLOG_API int32_t vexmolog_live(const char *conn, const char *dir,
                                   const vexmolog_live_options *options, char *dir_out,
                                   int32_t dir_out_size);

/* The library's run and what is attached. */

typedef struct vexmolog_library vexmolog_library;

/* Starts libvexmoint for a program's run, with a watch for USB arrivals, as every vexmo command
 * does before anything else; stop it with vexmolog_library_stop. VEXMOLOG_OK with *out set;
 * VEXMOLOG_CONNECT_FAILED when the transport did not start (*out null); VEXMOLOG_BAD_ARGUMENT
 * for a null out. */
VEXMOLOG_API int32_t vexmolog_library_start(vexmolog_library **out);
/* Stops what vexmolog_library_start started; null is ignored. */
VEXMOLOG_API void vexmolog_library_stop(vexmolog_library *library);

typedef struct vexmolog_list_options {
    int32_t size;      /* as vexmolog_clear_options' size */
    int32_t verbose;   /* non-zero: VEXMOLOG_TRACE messages */
    int32_t format;    /* VEXMOLOG_INFO_JSON (vexmo.list/1) or VEXMOLOG_INFO_TEXT */
    int32_t bluetooth; /* non-zero: search for Bluetooth instruments too (15 s) */
    /* Text: a line per instrument as it is found, possibly from the transport's discovery
     * thread (one call at a time). JSON: the whole document, once, on the caller's thread. */
    vexmolog_text_fn text;
    vexmolog_message_fn message; /* or null: messages are dropped */
    void *user;                  /* handed to both callbacks */
} vexmolog_list_options;

/* Fills *options with the defaults: its size, JSON, USB only, no callbacks. */
VEXMOLOG_API int32_t vexmolog_list_defaults_sized(vexmolog_list_options *options, int32_t size);
#define vexmolog_list_defaults(options) \
  vexmolog_list_defaults_sized((options), (int32_t)sizeof *(options))

/* Hands what `vexmo list` shows to options->text: the USB instruments attached and, when asked,
 * the Bluetooth ones found. A listing or search that fails is said as a VEXMOLOG_ERROR message,
 * the rest still given. VEXMOLOG_OK when any was found; VEXMOLOG_NOT_FOUND when none;
 * VEXMOLOG_BAD_ARGUMENT for no options, a size below this version's or an unknown format. */
VEXMOLOG_API int32_t vexmolog_list(const vexmolog_list_options *options);

/* A text for a VEXMOLOG_* result. */
VEXMOLOG_API const char *vexmolog_strerror(int32_t result);
/* The project's version, as vexmo --version says it ("1.1.0"). */
VEXMOLOG_API const char *vexmolog_version(void);

#ifdef __cplusplus
}
#endif

#endif

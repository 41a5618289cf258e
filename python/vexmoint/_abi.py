# SPDX-License-Identifier: MIT
"""ctypes declarations of the parts of vexmoint.h and vexmolog.h the package calls."""
import ctypes
from ctypes import POINTER, c_char, c_char_p, c_float, c_int32, c_int64, c_uint8, c_uint32, c_void_p

from . import _loader

# vexmoint.h
CONN_STRING_SIZE = 128
MODEL_REV_SIZE = 4
MEASURE_SIZE = 4
VEXMO_OK = 0
VEXMO_REFUSED = 1
VEXMO_NO_ANSWER = 255
ERR_ARGUMENT = -1
LINK_ERR_HANDLE = -1001
LINK_ERR_TIMEOUT = -1003
LINK_ERR_CONN_STRING = -1005
LINK_ERR_NO_DEVICE = -1008
LINK_ERR_TOO_LONG = -1011
LINK_ERR_NOT_STARTED = -1009

# vexmolog.h
LOG_OK = 0
LOG_FAILED = 1
LOG_BAD_ARGUMENT = 2
LOG_NOT_FOUND = 3
LOG_CONNECT_FAILED = 4
LOG_COMMAND_FAILED = 5
LOG_INCOMPLETE = 6
RECORD_SIZE = 4063
MAX_POINTS = 480
MAX_ENTRIES = 65536
TEXT_SIZE = 16
LOG_NOTE = 0
LOG_ERROR = 1
STATE_VERIFIED = 0
STATE_MISSING = 1
STATE_DAMAGED = 2
TABLE_READINGS = 0
TABLE_SERIES = 1
TABLE_ENTRIES = 2
EXPORT_ALL = 0
EXPORT_CSV = 1
EXPORT_JSON = 2


class time_rec(ctypes.Structure):
    _pack_ = 1
    _fields_ = [(n, c_int32) for n in ("year", "month", "day", "hour", "minute", "second")]


progress_fn = ctypes.CFUNCTYPE(None, c_int64, c_int64, c_int64, c_void_p)
message_fn = ctypes.CFUNCTYPE(None, c_int32, c_char_p, c_void_p)


class download_options(ctypes.Structure):
    _fields_ = [
        ("size", c_int32),
        ("force", c_int32),
        ("wait_s", c_int32),
        ("verbose", c_int32),
        ("progress", progress_fn),
        ("message", message_fn),
        ("user", c_void_p),
        ("cancel", POINTER(c_int32)),
        ("utc_offset", c_char_p),
        ("tz", c_char_p),
        ("no_clock_correction", c_int32),
    ]


class export_options(ctypes.Structure):
    _fields_ = [
        ("size", c_int32),
        ("format", c_int32),
        ("verbose", c_int32),
        ("message", message_fn),
        ("user", c_void_p),
        ("utc_offset", c_char_p),
        ("tz", c_char_p),
        ("no_clock_correction", c_int32),
    ]


class geotag_options(ctypes.Structure):
    _fields_ = [
        ("size", c_int32),
        ("verbose", c_int32),
        ("max_gap_s", ctypes.c_double),
        ("message", message_fn),
        ("user", c_void_p),
        ("utc_offset", c_char_p),
        ("tz", c_char_p),
        ("no_clock_correction", c_int32),
    ]


class geotag_tally(ctypes.Structure):
    _fields_ = [(n, c_int64) for n in ("rows", "exact", "interpolated", "before_track",
                                       "after_track", "in_gap", "no_time")]


class report_options(ctypes.Structure):
    _fields_ = [
        ("size", c_int32),
        ("verbose", c_int32),
        ("message", message_fn),
        ("user", c_void_p),
    ]


confirm_fn = ctypes.CFUNCTYPE(c_int32, c_char_p, c_int64, c_char_p, c_void_p)


class clear_options(ctypes.Structure):
    _fields_ = [
        ("size", c_int32),
        ("verbose", c_int32),
        ("confirm", confirm_fn),
        ("progress", progress_fn),
        ("message", message_fn),
        ("user", c_void_p),
    ]


text_fn = ctypes.CFUNCTYPE(None, c_void_p, c_int64, c_void_p)


class print_options(ctypes.Structure):
    _fields_ = [
        ("size", c_int32),
        ("verbose", c_int32),
        ("text", text_fn),
        ("message", message_fn),
        ("user", c_void_p),
    ]


INFO_JSON = 0


class info_options(ctypes.Structure):
    _fields_ = [
        ("size", c_int32),
        ("verbose", c_int32),
        ("format", c_int32),
        ("text", text_fn),
        ("message", message_fn),
        ("user", c_void_p),
    ]


live_reading_fn = None  # set below, once live_reading is declared
live_state_fn = ctypes.CFUNCTYPE(None, c_int64, c_int32, c_char_p, c_void_p)


class entry(ctypes.Structure):
    _fields_ = [("index", c_int32), ("value", c_uint32), ("flags", c_uint8)]


class folder_entry(ctypes.Structure):
    _fields_ = [("entry", entry), ("state", c_int32)]


class record(ctypes.Structure):
    _fields_ = [
        ("lead_value", c_int32), ("extra_value", c_int32),
        ("year", c_int32), ("month", c_int32), ("day", c_int32),
        ("hour", c_int32), ("minute", c_int32), ("second", c_int32),
        ("mode", c_uint32), ("type", c_int32), ("curve_s", c_int32), ("curve_c", c_int32),
        ("pin", c_int32), ("error", c_int32), ("dia", c_int32), ("lead_byte", c_int32),
        ("susc", c_float), ("cond", c_float),
        ("susc_unit", c_char * TEXT_SIZE), ("cond_unit", c_char * TEXT_SIZE),
        ("bracket_value", c_int32), ("point_count", c_int32), ("points", c_int32),
        ("point_a", c_float * MAX_POINTS), ("point_b", c_float * MAX_POINTS),
        ("point_marked", c_uint8 * MAX_POINTS),
    ]


_P = POINTER
_core_signatures = {
    "vexmo_library_init": (c_int32, []),
    "vexmo_library_shut": (c_int32, []),
    "vexmo_list_usb_devices": (c_int32, [c_void_p, c_int32, _P(c_int32)]),
    "vexmo_connect": (c_int32, [c_char_p, _P(c_int32), c_int32]),
    "vexmo_last_error": (c_int32, []),
    "vexmo_strerror": (c_char_p, [c_int32]),
    "vexmo_version": (c_char_p, []),
    "vexmo_disconnect": (c_int32, [c_int32]),
}

class live_reading(ctypes.Structure):
    _fields_ = [
        ("entry", entry), ("file", c_char * 32), ("sha256", c_char * 65),
        ("time_local", c_char * 32), ("has_utc", c_int32), ("time_utc", c_int64),
        ("type", c_int32), ("susc", c_float), ("cond", c_float),
        ("susc_unit", c_char * TEXT_SIZE), ("cond_unit", c_char * TEXT_SIZE),
        ("position", c_char * 64), ("has_place", c_int32), ("has_ele", c_int32),
        ("lat", ctypes.c_double), ("lon", ctypes.c_double), ("ele", ctypes.c_double),
        ("has_quality", c_int32), ("fix_mode", c_int32), ("satellites", c_int32),
        ("eph", ctypes.c_double), ("epv", ctypes.c_double), ("line", c_char_p),
    ]


live_reading_fn = ctypes.CFUNCTYPE(None, POINTER(live_reading), c_void_p)


class live_options(ctypes.Structure):
    _fields_ = [
        ("size", c_int32), ("wait_s", c_int32), ("poll_ms", c_int32), ("verbose", c_int32),
        ("position", c_char_p), ("max_gap_s", ctypes.c_double),
        ("reading", live_reading_fn), ("state", live_state_fn), ("message", message_fn),
        ("user", c_void_p), ("cancel", POINTER(c_int32)),
    ]


_log_signatures = {
    "vexmolog_download_defaults_sized": (c_int32, [_P(download_options), c_int32]),
    "vexmolog_export_defaults_sized": (c_int32, [_P(export_options), c_int32]),
    "vexmolog_export": (c_int32, [c_char_p, _P(export_options)]),
    "vexmolog_geotag_defaults_sized": (c_int32, [_P(geotag_options), c_int32]),
    "vexmolog_report_defaults_sized": (c_int32, [_P(report_options), c_int32]),
    "vexmolog_report": (c_int32, [c_char_p, c_char_p, _P(report_options)]),
    "vexmolog_geotag": (c_int32, [c_char_p, _P(c_char_p), c_int32, _P(geotag_options),
                                  _P(geotag_tally), _P(geotag_tally)]),
    "vexmolog_live_defaults_sized": (c_int32, [_P(live_options), c_int32]),
    "vexmolog_live": (c_int32, [c_char_p, c_char_p, _P(live_options), c_void_p, c_int32]),
    "vexmolog_download_on": (c_int32, [_P(c_int32), c_char_p, c_char_p, _P(download_options),
                                       c_void_p, c_int32]),
    "vexmolog_resolve_conn": (c_int32, [c_char_p, c_void_p, c_int32, c_void_p, c_int32]),
    "vexmolog_read_entries": (c_int32, [c_int32, _P(entry), c_int32, _P(c_int32)]),
    "vexmolog_read_record": (c_int32, [c_int32, _P(entry), c_void_p]),
    "vexmolog_measure": (c_int32, [c_int32, _P(c_uint32)]),
    "vexmolog_decode_record": (c_int32, [c_char_p, c_int64, _P(record)]),
    "vexmolog_folder_open": (c_int32, [c_char_p, _P(c_void_p), c_void_p, c_int32]),
    "vexmolog_folder_close": (None, [c_void_p]),
    "vexmolog_folder_entry_count": (c_int32, [c_void_p]),
    "vexmolog_folder_entry": (c_int32, [c_void_p, c_int32, _P(folder_entry)]),
    "vexmolog_folder_record": (c_int32, [c_void_p, c_int32, c_void_p]),
    "vexmolog_folder_problem_count": (c_int32, [c_void_p]),
    "vexmolog_folder_problem": (c_int32, [c_void_p, c_int32, c_void_p, c_int32]),
    "vexmolog_folder_table": (c_int32, [c_void_p, c_int32, c_void_p, c_int64, _P(c_int64)]),
    "vexmolog_strerror": (c_char_p, [c_int32]),
    "vexmolog_version": (c_char_p, []),
}

# Reading a folder back a table or a list at a time.
SHA256_SIZE = 65
_log_signatures.update({
    "vexmolog_folder_entries": (c_int32, [c_void_p, c_int32, c_int32, _P(folder_entry)]),
    "vexmolog_folder_table_sha256": (c_int32, [c_void_p, c_int32, c_void_p, _P(c_int64)]),
})

# The commands beside the download and the folder reading: clear, print and info.
_log_signatures.update({
    "vexmolog_clear_defaults_sized": (c_int32, [_P(clear_options), c_int32]),
    "vexmolog_clear_verified_on": (c_int32, [c_int32, c_char_p, _P(clear_options)]),
    "vexmolog_print_defaults_sized": (c_int32, [_P(print_options), c_int32]),
    "vexmolog_info_defaults_sized": (c_int32, [_P(info_options), c_int32]),
    "vexmolog_info_on": (c_int32, [c_int32, c_char_p, _P(info_options)]),
    "vexmolog_print": (c_int32, [c_char_p, _P(print_options)]),
})


# One answer of the instrument on an open connection, with libvexmoint's own result in *cause.
_log_signatures.update({
    "vexmolog_read_serial": (c_int32, [c_int32, c_void_p, c_int32, _P(c_int32)]),
    "vexmolog_read_firmware": (c_int32, [c_int32, c_void_p, c_int32, _P(c_int32)]),
    "vexmolog_read_model_revision": (c_int32, [c_int32, c_void_p, _P(c_int32)]),
    "vexmolog_read_clock": (c_int32, [c_int32, _P(time_rec), _P(c_int32)]),
    "vexmolog_set_clock": (c_int32, [c_int32, _P(time_rec), _P(c_int32)]),
})


def _declare(lib: ctypes.CDLL, signatures: dict) -> ctypes.CDLL:
    for name, (restype, argtypes) in signatures.items():
        fn = getattr(lib, name)
        fn.restype = restype
        fn.argtypes = argtypes
    return lib


_declared: dict = {}


def core() -> ctypes.CDLL:
    """libvexmoint with its prototypes set."""
    if "core" not in _declared:
        _declared["core"] = _declare(_loader.core(), _core_signatures)
    return _declared["core"]


def log() -> ctypes.CDLL:
    """libvexmolog with its prototypes set."""
    if "log" not in _declared:
        _declared["log"] = _declare(_loader.log(), _log_signatures)
    return _declared["log"]

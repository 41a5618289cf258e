# SPDX-License-Identifier: MIT
"""A download folder read back: its tables, its verified records and its problems."""
import ctypes
import os
from dataclasses import dataclass
from typing import Any, Dict, List, Optional, Union

from . import _abi, _library, tables
from ._args import c_path, path_text
from .errors import check_log
from .records import RECORD_SIZE, Entry

_ERROR_SIZE = 1024
_PROBLEM_SIZE = 4096
_STATES = {_abi.STATE_VERIFIED: "verified", _abi.STATE_MISSING: "missing",
           _abi.STATE_DAMAGED: "damaged"}


def pandas_available() -> bool:
    try:
        import pandas  # noqa: F401
    except ImportError:
        return False
    return True


@dataclass(frozen=True)
class Log:
    """A download folder as read back, every file taken as untrusted input.

    readings, series and entries are the folder's readings.csv, series.csv and entries.csv as
    export makes them from the verified records: pandas DataFrames, or lists of Reading,
    SeriesPoint and Entry without pandas. records maps an entry's index to its record file's
    bytes, for verified records only; states maps each entry that names a record to
    "verified", "missing" or "damaged"; problems lists what is missing or damaged, one line
    each. complete is True when there are no problems.
    """

    path: str
    readings: Any
    series: Any
    entries: Any
    records: Dict[int, bytes]
    states: Dict[int, str]
    problems: List[str]

    @property
    def complete(self) -> bool:
        return not self.problems


def _table(lib: ctypes.CDLL, folder: ctypes.c_void_p, which: int, what: str) -> str:
    length = ctypes.c_int64(0)
    result = lib.vexmolog_folder_table(folder, which, None, 0, ctypes.byref(length))
    if result not in (_abi.LOG_OK, _abi.LOG_BAD_ARGUMENT):
        check_log(result, f"making {what}")
    buf = ctypes.create_string_buffer(max(length.value, 1))
    check_log(lib.vexmolog_folder_table(folder, which, buf, length.value, ctypes.byref(length)),
              f"making {what}")
    return buf.raw[:length.value].decode("utf-8", "replace")


def read_folder(path: Union[str, "os.PathLike[str]"], as_frames: Optional[bool] = None) -> Log:
    """Reads a download folder and checks every record file against its checksums, as
    ``vexmo export`` does. as_frames picks DataFrames (True) or lists of dataclasses (False);
    None takes DataFrames when pandas is installed. Records that are missing or damaged are
    listed in ``problems``; a folder that cannot be read at all raises Error, a path holding a
    NUL ValueError. The path may hold any letters: it reaches the library in UTF-8 on Windows,
    the file system's bytes elsewhere."""
    if as_frames is None:
        as_frames = pandas_available()
    lib = _library.log()
    raw = c_path("the folder", path)
    text = path_text(raw)
    folder = ctypes.c_void_p()
    error = ctypes.create_string_buffer(_ERROR_SIZE)
    result = lib.vexmolog_folder_open(raw, ctypes.byref(folder), error, _ERROR_SIZE)
    if result not in (_abi.LOG_OK, _abi.LOG_INCOMPLETE) or not folder.value:
        check_log(result if result != _abi.LOG_OK else _abi.LOG_FAILED, f"reading {text}",
                  error.value.decode("utf-8", "replace") or None)
    try:
        records: Dict[int, bytes] = {}
        states: Dict[int, str] = {}
        buf = ctypes.create_string_buffer(RECORD_SIZE)
        for i in range(lib.vexmolog_folder_entry_count(folder)):
            fe = _abi.folder_entry()
            check_log(lib.vexmolog_folder_entry(folder, i, ctypes.byref(fe)), f"reading {text}")
            index = int(fe.entry.index)
            states[index] = _STATES.get(fe.state, "damaged")
            if fe.state == _abi.STATE_VERIFIED:
                check_log(lib.vexmolog_folder_record(folder, i, buf),
                          f"reading {Entry._from_c(fe.entry).file} in {text}")
                records[index] = buf.raw
        problems = []
        line = ctypes.create_string_buffer(_PROBLEM_SIZE)
        for i in range(lib.vexmolog_folder_problem_count(folder)):
            check_log(lib.vexmolog_folder_problem(folder, i, line, _PROBLEM_SIZE),
                      f"reading {text}")
            problems.append(line.value.decode("utf-8", "replace"))
        csv = {name: _table(lib, folder, which, name) for name, which in (
            ("readings.csv", _abi.TABLE_READINGS), ("series.csv", _abi.TABLE_SERIES),
            ("entries.csv", _abi.TABLE_ENTRIES))}
    finally:
        lib.vexmolog_folder_close(folder)
    if as_frames:
        readings, series, entries = (tables.as_frame(csv[n], n) for n in csv)
    else:
        readings = tables.as_records(csv["readings.csv"], "readings.csv", tables.Reading)
        series = tables.as_records(csv["series.csv"], "series.csv", tables.SeriesPoint)
        entries = tables.as_records(csv["entries.csv"], "entries.csv", Entry)
    return Log(path=text, readings=readings, series=series, entries=entries, records=records,
               states=states, problems=problems)

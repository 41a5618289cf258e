# SPDX-License-Identifier: MIT
"""A download folder read back: its tables, its verified records and its problems."""
import ctypes
import hashlib
import os
import stat
import struct
import threading
import weakref
from collections.abc import Mapping
from dataclasses import dataclass
from typing import Any, Dict, Iterator, List, Optional, Tuple, Union

from . import _abi, _library, geo, tables
from ._args import c_path, path_text
from .errors import Error, FolderNotFoundError, NotAFolderError, check_log, log_text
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


class FolderRecords(Mapping):
    """The verified records of a folder read back: entry index to the record file's bytes, in
    download order. Each record is read from its file when asked for and must still hold the
    bytes that were checked; one that has changed since raises Error. Nothing is held but the
    folder's listing, so a long log costs no memory here until its records are used."""

    def __init__(self, lib: ctypes.CDLL, folder: ctypes.c_void_p, positions: Dict[int, int],
                 path: str) -> None:
        self._lib = lib
        self._folder = folder
        self._positions = positions
        self._path = path
        self._lock = threading.Lock()  # a vexmolog_folder is used by one thread at a time
        self._closer = weakref.finalize(self, lib.vexmolog_folder_close, folder)

    def __getitem__(self, index: int) -> bytes:
        position = self._positions[index]
        buf = ctypes.create_string_buffer(RECORD_SIZE)
        with self._lock:
            result = self._lib.vexmolog_folder_record(self._folder, position, buf)
        if result == _abi.LOG_INCOMPLETE:
            raise Error(f"{_record_file(index)} in {self._path}: changed since the folder was "
                        "read", result, log_text(result))
        check_log(result, f"reading {_record_file(index)} in {self._path}")
        return buf.raw

    def __iter__(self) -> Iterator[int]:
        return iter(self._positions)

    def __len__(self) -> int:
        return len(self._positions)

    def __contains__(self, index: object) -> bool:
        return index in self._positions

    def __repr__(self) -> str:
        return f"<FolderRecords of {self._path}: {len(self)} verified records>"


@dataclass(frozen=True)
class Log:
    """A download folder as read back, every file taken as untrusted input.

    readings, series and entries are the folder's readings.csv, series.csv and entries.csv as
    export makes them from the verified records: pandas DataFrames, or lists of Reading,
    SeriesPoint and Entry without pandas. records maps an entry's index to its record file's
    bytes, for verified records only, each read when asked for (FolderRecords); states maps
    each entry that names a record to "verified", "missing" or "damaged"; problems lists what
    is missing or damaged, one line each. complete is True when there are no problems.
    """

    path: str
    readings: Any
    series: Any
    entries: Any
    records: Mapping
    states: Dict[int, str]
    problems: List[str]

    @property
    def complete(self) -> bool:
        return not self.problems

    @property
    def readings_gdf(self) -> Any:
        """readings as a geopandas GeoDataFrame (made anew on each use): a point at each
        reading's lon and lat in EPSG:4326, an empty point where it has no position."""
        return geo.as_geodataframe(self.readings, "readings")

    @property
    def series_gdf(self) -> Any:
        """series as a GeoDataFrame, as readings_gdf."""
        return geo.as_geodataframe(self.series, "series")


def _record_file(index: int) -> str:
    return Entry(index, 0, 0).file


def _items(lib: ctypes.CDLL, folder: ctypes.c_void_p, text: str) -> List[Tuple[int, int]]:
    """(entry index, state) of every entry holding a record, in download order."""
    count = lib.vexmolog_folder_entry_count(folder)
    items = (_abi.folder_entry * max(count, 1))()
    check_log(lib.vexmolog_folder_entries(folder, 0, count, items), f"reading {text}")
    if ctypes.sizeof(_abi.folder_entry) == _ITEM.size:
        raw = bytes(items)[:count * _ITEM.size]
        return [(index, state) for index, _, _, state in _ITEM.iter_unpack(raw)]
    return [(int(items[i].entry.index), int(items[i].state)) for i in range(count)]


# vexmolog_folder_item: entry (index, value, flags), state, in the platform's own layout.
_ITEM = struct.Struct("@iIBi")


# Folder CSV files larger than this are not read ahead of the check (a hostile folder's would
# cost that much memory); they are still read once their expected length is known.
_AHEAD_MAX = 256 << 20


@dataclass
class _Ahead:
    """A folder CSV file read and parsed while the library checks the folder: taken only when
    its length and digest turn out to be those of the table the library makes."""

    sha256: str
    length: int
    table: Any


def _file_bytes(path: str, length: Optional[int], limit: int) -> Optional[bytes]:
    """The bytes of path when it is a regular file of this length (any length up to limit when
    None), else None; never waits on a FIFO."""
    try:
        if not stat.S_ISREG(os.stat(path).st_mode):
            return None
        flags = os.O_RDONLY | getattr(os, "O_NONBLOCK", 0) | getattr(os, "O_BINARY", 0)
        fd = os.open(path, flags)
    except OSError:
        return None
    with os.fdopen(fd, "rb") as f:
        st = os.fstat(f.fileno())
        if not stat.S_ISREG(st.st_mode) or st.st_size > limit or (
                length is not None and st.st_size != length):
            return None
        want = st.st_size if length is None else length
        data = f.read(want + 1)
    return data if len(data) == want else None


def _parse(data: bytes, name: str, cls: type, as_frames: bool) -> Any:
    if as_frames:
        return tables.as_frame(data, name)
    return tables.as_records(data.decode("utf-8", "replace"), name, cls)


def _read_ahead(path: str, name: str, cls: type, as_frames: bool) -> Optional[_Ahead]:
    data = _file_bytes(os.path.join(path, name), None, _AHEAD_MAX)
    if data is None:
        return None
    sha = hashlib.sha256(data).hexdigest()
    try:
        return _Ahead(sha, len(data), _parse(data, name, cls, as_frames))
    except Exception:  # not the table; the library's text will be
        return None


def _table(lib: ctypes.CDLL, folder: ctypes.c_void_p, which: int, path: str, name: str,
           cls: type, as_frames: bool, ahead: Optional[_Ahead]) -> Any:
    """The table as export makes it: the folder's own file when it holds exactly that (as
    download and export leave it), else the text the library makes again."""
    sha = ctypes.create_string_buffer(_abi.SHA256_SIZE)
    length = ctypes.c_int64(0)
    check_log(lib.vexmolog_folder_table_sha256(folder, which, sha, ctypes.byref(length)),
              f"making {name}")
    digest = sha.value.decode("ascii")
    if ahead is not None and (ahead.sha256, ahead.length) == (digest, length.value):
        return ahead.table
    data = _file_bytes(os.path.join(path, name), length.value, length.value)
    if data is None or hashlib.sha256(data).hexdigest() != digest:
        result = lib.vexmolog_folder_table(folder, which, None, 0, ctypes.byref(length))
        if result not in (_abi.LOG_OK, _abi.LOG_BAD_ARGUMENT):
            check_log(result, f"making {name}")
        buf = ctypes.create_string_buffer(max(length.value, 1))
        check_log(lib.vexmolog_folder_table(folder, which, buf, length.value,
                                            ctypes.byref(length)), f"making {name}")
        data = buf.raw[:length.value]
        del buf
    return _parse(data, name, cls, as_frames)


def _raise_if_not_a_folder(path: Union[str, "os.PathLike[str]"], text: str, result: int,
                           detail: Optional[str]) -> None:
    """Raises FolderNotFoundError or NotAFolderError when that is why the folder could not be
    read: asked once it failed, so that the library's own refusal stays the answer otherwise."""
    code = result if result != _abi.LOG_OK else _abi.LOG_FAILED
    try:
        st = os.stat(path)
    except FileNotFoundError:
        message = f"reading {text}: {detail or 'no such folder'}"
        raise FolderNotFoundError(message, code, log_text(code), text) from None
    except OSError:
        return
    if not stat.S_ISDIR(st.st_mode):
        message = f"reading {text}: {detail or 'not a folder'}"
        raise NotAFolderError(message, code, log_text(code), text)


_TABLES = (("readings.csv", _abi.TABLE_READINGS, tables.Reading),
           ("series.csv", _abi.TABLE_SERIES, tables.SeriesPoint),
           ("entries.csv", _abi.TABLE_ENTRIES, Entry))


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
    opened: List[int] = []

    def open_folder() -> None:
        opened.append(lib.vexmolog_folder_open(raw, ctypes.byref(folder), error, _ERROR_SIZE))

    # The library checks every record with the GIL released; meanwhile the folder's own CSV
    # files are read and parsed, to be taken only if they prove to be the tables it makes.
    opener = threading.Thread(target=open_folder, name="vexmoint read_folder")
    opener.start()
    records: Optional[FolderRecords] = None
    try:
        ahead = {name: _read_ahead(text, name, cls, as_frames) for name, _, cls in _TABLES}
        opener.join()
        result = opened[0] if opened else _abi.LOG_FAILED
        if result not in (_abi.LOG_OK, _abi.LOG_INCOMPLETE) or not folder.value:
            detail = error.value.decode("utf-8", "replace") or None
            _raise_if_not_a_folder(path, text, result, detail)
            check_log(result if result != _abi.LOG_OK else _abi.LOG_FAILED, f"reading {text}",
                      detail)
        items = _items(lib, folder, text)
        states = {index: _STATES.get(state, "damaged") for index, state in items}
        positions = {index: i for i, (index, state) in enumerate(items)
                     if state == _abi.STATE_VERIFIED}
        del items
        problems = []
        line = ctypes.create_string_buffer(_PROBLEM_SIZE)
        for i in range(lib.vexmolog_folder_problem_count(folder)):
            check_log(lib.vexmolog_folder_problem(folder, i, line, _PROBLEM_SIZE),
                      f"reading {text}")
            problems.append(line.value.decode("utf-8", "replace"))
        # From here the records own the folder and close it when they go.
        records = FolderRecords(lib, folder, positions, text)
        made = {name: _table(lib, folder, which, text, name, cls, as_frames, ahead.pop(name))
                for name, which, cls in _TABLES}
    finally:
        opener.join()
        if records is None and folder.value:
            lib.vexmolog_folder_close(folder)
    return Log(path=text, readings=made["readings.csv"], series=made["series.csv"],
               entries=made["entries.csv"], records=records, states=states, problems=problems)

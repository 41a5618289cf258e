# SPDX-License-Identifier: MIT
"""vexmo live from Python: each reading as the instrument stores it, saved into the folder as
``vexmo download`` saves it, handed out by an iterator."""
import ctypes
import datetime
import math
import os
import queue
import threading
from dataclasses import dataclass
from typing import List, Optional, Union

from . import _abi, _library
from ._args import INT32_MAX, c_int
from .download import folder_arg
from .errors import Error, check_log


@dataclass(frozen=True)
class LiveReading:
    """One reading just saved: its entry, record file and the record's SHA-256, its times, value
    and units, where the folder's track places it (position None without a position source)
    and the quality of the fix in force at its time."""

    entry: int
    value: int
    file: str
    sha256: str
    time_local: str
    time_utc: Optional[datetime.datetime]
    type: int
    susc: float
    susc_unit: str
    cond: float
    cond_unit: str
    position: Optional[str]
    lat: Optional[float]
    lon: Optional[float]
    ele: Optional[float]
    fix_mode: Optional[int]
    satellites: Optional[int]
    eph: Optional[float]
    epv: Optional[float]
    line: str  # the JSON line vexmo live sends its clients


def _number(v: float) -> Optional[float]:
    return None if math.isnan(v) else v


def _reading(r: "_abi.live_reading") -> LiveReading:
    placed = bool(r.has_place)
    q = bool(r.has_quality)
    return LiveReading(
        entry=r.entry.index, value=r.entry.value, file=r.file.decode(), sha256=r.sha256.decode(),
        time_local=r.time_local.decode(),
        time_utc=(datetime.datetime.fromtimestamp(r.time_utc, datetime.timezone.utc)
                  if r.has_utc else None),
        type=r.type, susc=r.susc, susc_unit=r.susc_unit.decode(errors="replace"),
        cond=r.cond, cond_unit=r.cond_unit.decode(errors="replace"),
        position=r.position.decode() or None, lat=r.lat if placed else None,
        lon=r.lon if placed else None, ele=r.ele if placed and r.has_ele else None,
        fix_mode=r.fix_mode if q else None,
        satellites=r.satellites if q and r.satellites >= 0 else None,
        eph=_number(r.eph) if q else None, epv=_number(r.epv) if q else None,
        line=r.line.decode())


class Live:
    """The readings of a live run, in the order saved; see live(). Iterating waits for the next
    reading. close() (or leaving a with block, or a Ctrl-C while waiting) stops the run after
    the record in hand with the folder whole; an instrument lost for good ends the iteration
    with Error. folder is known once the first download has chosen it; messages holds what the
    library said, in order."""

    def __init__(self, conn: str, folder: "Optional[Union[str, os.PathLike[str]]]",
                 position: Optional[str], wait: int, poll_ms: int, max_gap: float) -> None:
        self.folder: Optional[str] = None
        self.messages: List[str] = []
        self._queue: "queue.SimpleQueue" = queue.SimpleQueue()
        self._cancel = ctypes.c_int32(0)
        self._reading_c = _abi.live_reading_fn(
            lambda r, _user: self._queue.put(("reading", _reading(r.contents))))
        self._message_c = _abi.message_fn(
            lambda _level, text, _user: self.messages.append(text.decode(errors="replace")))
        self._position = position.encode() if position else None
        self.options = _abi.live_options()
        log = _library.log()
        log.vexmolog_live_defaults_sized(ctypes.byref(self.options), ctypes.sizeof(self.options))
        self.options.wait_s = c_int("wait", wait, 0, INT32_MAX)
        self.options.poll_ms = c_int("poll_ms", poll_ms, 50, 60000)
        if not (0 <= max_gap <= 86400):
            raise ValueError("max_gap must be 0 to 86400 seconds")
        self.options.max_gap_s = max_gap
        self.options.position = self._position
        self.options.reading = self._reading_c
        self.options.message = self._message_c
        self.options.cancel = ctypes.pointer(self._cancel)
        self._path = ctypes.create_string_buffer(4096)
        target = folder_arg(folder)
        self._thread = threading.Thread(
            target=lambda: self._queue.put(("end", log.vexmolog_live(
                conn.encode(), target, ctypes.byref(self.options), self._path,
                len(self._path)))), name="vexmoint live", daemon=True)
        self._thread.start()
        self._result: Optional[int] = None

    def __iter__(self) -> "Live":
        return self

    def __next__(self) -> LiveReading:
        if self._result is not None:
            raise StopIteration
        try:
            while True:
                try:
                    kind, value = self._queue.get(timeout=0.2)  # Ctrl-C is taken meanwhile
                    break
                except queue.Empty:
                    continue
        except BaseException:
            self.close()
            raise
        if kind == "reading":
            self.folder = self.folder or self._path.value.decode() or None
            return value
        self._finish(value)
        raise StopIteration

    def _finish(self, result: int) -> None:
        self._thread.join()
        self._result = result
        self.folder = self._path.value.decode() or self.folder
        if self._cancel.value and result == _abi.LOG_INCOMPLETE:
            return  # stopped as asked, the folder whole
        errors = [m for m in self.messages]
        check_log(result, "live", errors[-1] if errors else None)

    def close(self) -> None:
        """Stops the run and waits for it; the readings not yet taken are dropped."""
        if self._result is not None:
            return
        self._cancel.value = 1
        while True:
            kind, value = self._queue.get()
            if kind == "end":
                break
        self._thread.join()
        self._result = value
        self.folder = self._path.value.decode() or self.folder

    def __enter__(self) -> "Live":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()


def live(conn: str, folder: "Optional[Union[str, os.PathLike[str]]]" = None, *,
         position: Optional[str] = None, wait: int = 0, poll_ms: int = 500,
         max_gap: float = 5.0) -> Live:
    """Connects to conn, downloads the log into folder as ``vexmo download`` does (None: a
    folder named after the serial number), then hands out each new reading as it is saved
    there, as ``vexmo live`` sends it. position names a receiver ("gpsd", "gpsd:HOST:PORT",
    "nmea:PATH[:BAUD]", "nmea-file:PATH") whose fixes are kept in the folder as a GPX track that
    places the readings, no further than max_gap seconds from a fix. wait is how long to wait
    for the instrument after a lost link; poll_ms the pause between two looks at its log."""
    return Live(conn, folder, position, wait, poll_ms, max_gap)

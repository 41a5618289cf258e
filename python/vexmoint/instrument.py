# SPDX-License-Identifier: MIT
"""Instruments: finding them, connecting, and the commands on one connection."""
import ctypes
import datetime
import json
import operator
import os
import threading
import weakref
from dataclasses import dataclass
from types import TracebackType
from typing import Callable, List, Optional, Type, Union

from . import _abi, _library, _said
from ._args import INT32_MAX, c_milliseconds, c_path, c_text, path_text
from .download import DownloadResult, ProgressFn, download_run, folder_arg
from .errors import (BadArgumentError, ConnectionFailedError, Error, NotFoundError,
                     check_command, check_log, vexmo_text)
from .records import RECORD_SIZE, Entry

_LIST_SLOTS = 32

# confirm(serial, records, folder) of Instrument.clear: true clears.
ConfirmFn = Callable[[str, int, str], bool]


@dataclass(frozen=True)
class UsbInstrument:
    """An instrument attached by USB: its connection string and USB product id."""

    conn: str
    product_id: int


def list_instruments() -> List[UsbInstrument]:
    """The instruments attached by USB, as ``vexmo list`` shows them."""
    lib = _library.core()
    slots = _LIST_SLOTS
    while True:
        buf = ctypes.create_string_buffer(slots * _abi.CONN_STRING_SIZE)
        count = ctypes.c_int32(0)
        result = lib.vexmo_list_usb_devices(buf, slots, ctypes.byref(count))
        if result != 0 and count.value == 0:
            check_command(result, "listing USB instruments")
        if count.value <= slots:
            break
        slots = count.value
    found = []
    for i in range(count.value):
        raw = buf.raw[i * _abi.CONN_STRING_SIZE:(i + 1) * _abi.CONN_STRING_SIZE]
        conn = raw.split(b"\0", 1)[0].decode("utf-8", "replace")
        try:
            pid = int(conn.rsplit("/", 1)[1], 16)
        except (IndexError, ValueError):
            pid = 0
        found.append(UsbInstrument(conn, pid))
    return found


def _is_device_link(conn: str) -> bool:
    return conn.startswith(("USBS:", "USBF:", "USBU:", "COM", "TTY:"))


def _connect_error(conn: str, cause: int) -> Error:
    text = vexmo_text(cause)
    message = f"cannot connect to {conn}: {text}"
    # As vexmo says it: on a USB or serial link no such device means no instrument; over TCP
    # or Bluetooth it is a host or port that does not answer.
    if cause == _abi.LINK_ERR_NO_DEVICE and _is_device_link(conn):
        return NotFoundError(message, cause, text)
    if cause in (_abi.LINK_ERR_CONN_STRING, _abi.LINK_ERR_TOO_LONG, _abi.ERR_ARGUMENT):
        return BadArgumentError(message, cause, text)
    return ConnectionFailedError(message, cause, text)


def resolve_conn(typed: str) -> str:
    """The connection string for what vexmo's -c takes: a full connection string, a tty path
    (``/dev/ttyUSB0``), a port number or ``COM3``, ``host:port``, a Bluetooth address.

    Raises BadArgumentError when it is none of these (it holds a NUL, say).
    """
    if isinstance(typed, str) and "\0" in typed:
        code = _abi.LINK_ERR_CONN_STRING
        text = vexmo_text(code)
        raise BadArgumentError(f"not a connection string: {typed!r}: {text}", code, text)
    raw = c_text("the connection", typed)
    conn = ctypes.create_string_buffer(256)
    error = ctypes.create_string_buffer(256)
    if _library.log().vexmolog_resolve_conn(raw, conn, len(conn), error,
                                            len(error)) != 0:
        code = _abi.LINK_ERR_CONN_STRING
        text = vexmo_text(code)
        raise BadArgumentError(f"{error.value.decode(errors='replace')}: {text}", code, text)
    return conn.value.decode()


def connect(conn: Optional[str] = None, timeout: float = 5.0) -> "Instrument":
    """Connects to an instrument and waits up to timeout seconds for it to identify itself.

    conn is a connection string (``TCP:127.0.0.1:5025,1000``, ``TTY:/dev/ttyUSB0:115200,8,1,0,0``,
    ``USBS:1-1.4/0c44``, ...) or what vexmo's -c takes (see resolve_conn); None takes the first
    instrument attached by USB. timeout is from 0.001 to 2147483.647 seconds (ValueError
    outside). Raises NotFoundError, ConnectionFailedError or BadArgumentError.
    """
    timeout_ms = c_milliseconds("connect: timeout", timeout, 1, INT32_MAX)
    lib = _library.core()
    if conn is None:
        found = list_instruments()
        if not found:
            code = _abi.LINK_ERR_NO_DEVICE
            raise NotFoundError("no instrument found on USB", code, vexmo_text(code))
        conn = found[0].conn
    if not isinstance(conn, str) or not conn or "\0" in conn:
        code = _abi.LINK_ERR_CONN_STRING
        text = vexmo_text(code)
        raise BadArgumentError(f"not a connection string: {conn!r}: {text}", code, text)
    conn = resolve_conn(conn)
    handle = ctypes.c_int32(-1)
    if lib.vexmo_connect(conn.encode(), ctypes.byref(handle), timeout_ms) != 0:
        # Per thread, and ctypes calls on this one.
        raise _connect_error(conn, lib.vexmo_last_error())
    return Instrument(handle.value, conn)


class _Link:
    """The handle of an Instrument, apart from it so that its finaliser can close it."""

    def __init__(self, handle: int) -> None:
        self.handle = handle

    def close(self) -> None:
        if self.handle >= 0:
            _library.disconnect(self.handle)
            self.handle = -1


class Instrument:
    """One connection to an instrument; a context manager that closes it. One dropped without
    close() is closed when it is garbage collected (or at exit), so that its port is free.

    Safe to share between threads: calls on one instrument take turns (the log calls read
    several answers and check them against each other, and a download may replace the
    connection when the link is lost), calls on different instruments run at once.
    """

    def __init__(self, handle: int, conn: str) -> None:
        self._link = _Link(handle)
        self._conn = conn
        self._finalizer = weakref.finalize(self, self._link.close)
        # Re-entrant: a download's progress callback may call the instrument.
        self._lock = threading.RLock()

    def __enter__(self) -> "Instrument":
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], value: Optional[BaseException],
                 tb: Optional[TracebackType]) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self._handle < 0 else f"handle {self._handle}"
        return f"<vexmoint.Instrument {self._conn} ({state})>"

    @property
    def _handle(self) -> int:
        return self._link.handle

    @property
    def conn(self) -> str:
        """The connection string this instrument was connected with."""
        return self._conn

    @property
    def closed(self) -> bool:
        return self._handle < 0

    def close(self) -> None:
        """Closes the connection; closing again does nothing."""
        with self._lock:
            self._finalizer()

    def _live(self) -> int:
        if self._handle < 0:
            code = _abi.LINK_ERR_HANDLE
            raise Error(f"{self._conn}: the instrument is closed", code, vexmo_text(code))
        return self._handle

    def _answer(self, call: str, what: str, *args: object) -> None:
        # The library hands out libvexmoint's own result too: a refusal is told from no
        # answer, as the instrument's commands are told apart everywhere.
        cause = ctypes.c_int32(0)
        with self._lock:
            result = getattr(_library.log(), call)(self._live(), *args, ctypes.byref(cause))
        if result != _abi.LOG_OK:
            if cause.value != 0:
                check_command(cause.value, what)
            check_log(result, what)

    def _text(self, call: str, what: str) -> str:
        buf = ctypes.create_string_buffer(_abi.TEXT_SIZE)
        self._answer(call, what, buf, len(buf))
        return buf.value.decode("utf-8", "replace")

    @property
    def serial(self) -> str:
        """The serial number."""
        return self._text("vexmolog_read_serial", "reading the serial number")

    @property
    def firmware(self) -> str:
        """The firmware version."""
        return self._text("vexmolog_read_firmware", "reading the firmware version")

    @property
    def model_revision(self) -> int:
        """The model revision."""
        buf = ctypes.create_string_buffer(_abi.MODEL_REV_SIZE)
        self._answer("vexmolog_read_model_revision", "reading the model revision", buf)
        return int.from_bytes(buf.raw, "little")

    @property
    def clock(self) -> datetime.datetime:
        """The instrument's clock: its local time, as a naive datetime."""
        t = _abi.time_rec()
        self._answer("vexmolog_read_clock", "reading the clock", ctypes.byref(t))
        try:
            return datetime.datetime(t.year, t.month, t.day, t.hour, t.minute, t.second)
        except ValueError as e:
            code = _abi.VEXMO_NO_ANSWER
            raise Error(f"the instrument's clock reads no valid time: {e}", code,
                        vexmo_text(code)) from e

    def set_clock(self, when: datetime.datetime) -> None:
        """Sets the clock. The instrument keeps local time: a naive datetime is taken as it is,
        an aware one is converted to this computer's local time. Fractions of a second are
        dropped; the instrument takes the years 2000 to 2099."""
        if not isinstance(when, datetime.datetime):
            raise TypeError(f"set_clock takes a datetime, not {type(when).__name__}")
        if when.tzinfo is not None:
            when = when.astimezone().replace(tzinfo=None)
        if not 2000 <= when.year <= 2099:
            raise ValueError(f"the instrument's clock takes the years 2000 to 2099, not {when.year}")
        t = _abi.time_rec(when.year, when.month, when.day, when.hour, when.minute, when.second)
        self._answer("vexmolog_set_clock", "setting the clock", ctypes.byref(t))

    def entries(self) -> List[Entry]:
        """The whole log entry table, every slot (``Entry.has_record`` tells which hold a
        record), checked against late answers as a download reads it."""
        table = (_abi.entry * _abi.MAX_ENTRIES)()
        count = ctypes.c_int32(0)
        with self._lock:
            check_log(_library.log().vexmolog_read_entries(self._live(), table, _abi.MAX_ENTRIES,
                                                           ctypes.byref(count)),
                      "reading the log entry table")
        return [Entry._from_c(table[i]) for i in range(min(count.value, _abi.MAX_ENTRIES))]

    def read_record(self, entry: Union[Entry, int]) -> bytes:
        """The record file of entry, checked against late answers.

        entry is an Entry from entries(), or an entry's index (``Entry.index``, as the keys of
        ``read_folder(...).records`` and the ``entry`` column of the tables; -1 is
        ``meas/last.dat``): the entry table is then read first to find it. An index the table
        does not hold raises IndexError, one whose slot holds no record ValueError."""
        buf = ctypes.create_string_buffer(RECORD_SIZE)
        with self._lock:
            # One turn for the table and the record, so another thread's download between
            # them cannot change what the index names.
            if not isinstance(entry, Entry):
                entry = self._entry_at(entry)
            c_entry = entry._to_c()
            check_log(_library.log().vexmolog_read_record(self._live(), ctypes.byref(c_entry),
                                                          buf), f"reading {entry.file}")
        return buf.raw

    def _entry_at(self, index: object) -> Entry:
        if isinstance(index, bool):
            raise TypeError("read_record takes an Entry or an entry's index, not bool")
        try:
            wanted = operator.index(index)
        except TypeError:
            raise TypeError("read_record takes an Entry or an entry's index, not "
                            f"{type(index).__name__}") from None
        found = next((e for e in self.entries() if e.index == wanted), None)
        if found is None:
            raise IndexError(f"{self._conn}: the entry table holds no entry {wanted}")
        if not found.has_record:
            raise ValueError(f"{self._conn}: entry {wanted} holds no record")
        return found

    def measure(self) -> int:
        """Takes a reading; returns the instrument's answer (its counter of readings)."""
        value = ctypes.c_uint32(0)
        with self._lock:
            check_log(_library.log().vexmolog_measure(self._live(), ctypes.byref(value)),
                      "measuring")
        return int(value.value)

    def download(self, folder: Union[str, "os.PathLike[str]", None],
                 progress: Optional[ProgressFn] = None, *, force: bool = False,
                 wait: int = 0, utc_offset: Optional[str] = None, tz: Optional[str] = None,
                 clock_correction: bool = True) -> DownloadResult:
        """Downloads the whole log into folder, writing what ``vexmo download`` writes
        (None: a folder named after the serial number in the working directory).

        progress(done, total, bytes) is called at the start and after each record, on the
        calling thread: records in the folder of all, and bytes moved in this run. An exception
        it raises, or a Ctrl-C during the download on the main thread (a wait for a lost link
        included), cancels the download after the record in hand (the folder then says what
        was saved) and is raised again here (KeyboardInterrupt for Ctrl-C). force fetches every
        record again; wait is how many seconds (0 to 2147483647) to wait for the instrument
        after a lost link. utc_offset ("+HH:MM"), tz (an IANA zone name, not with utc_offset)
        and clock_correction=False are vexmo download's --utc-offset, --tz and
        --no-clock-correction: given, they time the readings and are kept with the folder for
        later exports. A folder, wait or time option the library cannot take raises ValueError.
        The folder's name may hold any letters: it reaches the library in UTF-8 on Windows (the
        file system's bytes elsewhere), and the folder returned is decoded the same way.

        Returns the folder and whether it is complete (every record there and verified);
        raises Error (or a subclass) when the download failed.
        """
        run = download_run(progress, force, wait, utc_offset, tz, clock_correction)
        path = ctypes.create_string_buffer(4096)
        target = folder_arg(folder)
        with self._lock:
            handle = ctypes.c_int32(self._live())
            try:
                result = run.run(lambda: _library.log().vexmolog_download_on(
                    ctypes.byref(handle), self._conn.encode(), target, ctypes.byref(run.options),
                    path, len(path)))
            finally:
                # After a lost link the library may have connected again: the handle it left
                # is ours now (or -1).
                self._link.handle = handle.value
        if run.raised is not None:
            raise run.raised
        if result not in (_abi.LOG_OK, _abi.LOG_INCOMPLETE):
            check_log(result, f"download from {self._conn}", "; ".join(run.errors) or None)
        return DownloadResult(folder=path_text(path.value), complete=result == _abi.LOG_OK,
                              messages=run.messages)

    def clear(self, folder: Union[str, "os.PathLike[str]"], *, verified: bool = True,
              confirm: Optional[ConfirmFn] = None) -> None:
        """Clears the instrument's log as ``vexmo clear`` does, only behind a verified folder:
        folder (one the download wrote) must hold the whole entry table, name this instrument
        and keep every record whole, matching its checksums and the instrument's bytes read
        again now, and the table must not change meanwhile. log.json is marked as cleared first.

        confirm(serial, records, folder), when given, is asked once all is verified; a false
        answer clears nothing and raises Error. An exception it raises clears nothing and is
        raised again here. Only a verified clear is offered: verified=False raises ValueError.
        Raises Error (or a subclass) naming the cause when nothing was cleared or the clear
        failed.
        """
        if not verified:
            raise BadArgumentError("clear: only a verified clear is offered",
                                   _abi.LOG_BAD_ARGUMENT, "verified=False")
        target = c_path("the folder", folder)
        options = _abi.clear_options()
        _library.log().vexmolog_clear_defaults_sized(ctypes.byref(options), ctypes.sizeof(options))
        errors: List[str] = []
        raised: List[BaseException] = []

        def on_message(level: int, text: bytes, _user: object) -> None:
            if level == _abi.LOG_ERROR:
                errors.append((text or b"").decode("utf-8", "replace"))

        def on_confirm(serial: bytes, records: int, where: bytes, _user: object) -> int:
            try:
                return 1 if confirm(serial.decode(), int(records), path_text(where)) else 0
            except BaseException as e:  # noqa: B036
                raised.append(e)
                return 0

        # Kept alive for the call: ctypes frees a callback with its last reference.
        message_cb = _abi.message_fn(on_message)
        confirm_cb = _abi.confirm_fn(on_confirm) if confirm is not None else None
        options.message = message_cb
        if confirm_cb is not None:
            options.confirm = confirm_cb
        with self._lock:
            result = _library.log().vexmolog_clear_verified_on(self._live(), target,
                                                              ctypes.byref(options))
        if raised:
            raise raised[0]
        check_log(result, f"clearing the log of {self._conn}", "; ".join(errors) or None)

    def info(self) -> dict:
        """What ``vexmo info --json`` shows, as a dict: serial, firmware, model_revision,
        clock and clock_offset_s, log_entries and records, memory_use and memory_text, status
        and the computer's zone; a member whose read failed is None (and the failure raises
        CommandFailedError unless the document came whole)."""
        options = _abi.info_options()
        _library.log().vexmolog_info_defaults_sized(ctypes.byref(options), ctypes.sizeof(options))
        options.format = _abi.INFO_JSON
        said = _said.Printout(options)
        with self._lock:
            result = _library.log().vexmolog_info_on(self._live(), self._conn.encode(),
                                                     ctypes.byref(options))
        if not said.pieces:
            check_log(result, f"reading what {self._conn} says of itself", said.error_text())
        document = json.loads(said.data())
        document.pop("schema", None)
        return document

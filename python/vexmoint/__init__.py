# SPDX-License-Identifier: MIT
"""vexmoint: the field instrument's log from Python.

Connect to an instrument (``connect``), read its clock, entries and records, download its log
into a folder as ``vexmo download`` does or reading by reading as ``vexmo live`` does
(``live``), and read a download folder back (``read_folder``).
The native libraries travel inside the package; failures are raised as ``Error``.
"""
from .download import DownloadResult
from .errors import (BadArgumentError, CommandFailedError, ConnectionFailedError, Error,
                     NotFoundError, RefusedError, TimedOutError)
from .folder import Log, read_folder
from .live import Live, LiveReading, live
from .instrument import Instrument, UsbInstrument, connect, list_instruments, resolve_conn
from .records import RECORD_SIZE, Entry, Record, decode_record
from .tables import Reading, SeriesPoint

__all__ = [
    "BadArgumentError", "CommandFailedError", "Live", "LiveReading", "live", "ConnectionFailedError", "DownloadResult",
    "Entry", "Error", "Instrument", "Log", "NotFoundError", "RECORD_SIZE", "Reading", "Record",
    "RefusedError", "SeriesPoint", "TimedOutError", "UsbInstrument", "connect",
    "decode_record", "list_instruments", "read_folder", "library_versions", "resolve_conn",
]


def library_versions() -> dict:
    """The versions of the native libraries the package carries."""
    from . import _abi, _library
    return {"vexmoint": _library.core().vexmo_version().decode(),
            "vexmolog": _library.log().vexmolog_version().decode()}

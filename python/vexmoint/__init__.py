# SPDX-License-Identifier: MIT
"""vexmoint: the field instrument's log from Python.

Connect to an instrument (``connect``), read its clock, entries and records, download its log
into a folder as ``vexmo download`` does or reading by reading as ``vexmo live`` does
(``live``), read a download folder back (``read_folder``) and write its files (``export``,
``geotag``, ``report``).
The native libraries travel inside the package; failures are raised as ``Error``.
``__version__`` is the version of the libraries it carries.
"""
from ._version import __version__
from .download import DownloadResult
from .errors import (BadArgumentError, CommandFailedError, ConnectionFailedError, Error,
                     FolderNotFoundError, NotAFolderError, NotFoundError, RefusedError,
                     TimedOutError)
from .export import (ExportResult, GeotagResult, GeotagTally, ReportResult, export, geotag,
                     report)
from .folder import FolderRecords, Log, read_folder
from .live import Live, LiveReading, live
from .instrument import Instrument, UsbInstrument, connect, list_instruments, resolve_conn
from .printout import printout
from .records import RECORD_SIZE, Entry, Record, decode_record
from .tables import Reading, SeriesPoint

__all__ = [
    "BadArgumentError", "CommandFailedError", "ConnectionFailedError", "DownloadResult",
    "Entry", "Error", "ExportResult", "FolderRecords", "GeotagResult", "GeotagTally", "Instrument",
    "Log", "NotFoundError", "RECORD_SIZE", "Reading", "Record", "RefusedError", "ReportResult",
    "SeriesPoint", "TimedOutError", "UsbInstrument", "connect", "decode_record", "export",
    "geotag", "list_instruments", "printout", "read_folder", "library_versions", "report",
    "resolve_conn",
    "FolderNotFoundError", "NotAFolderError", "__version__",
    "Live", "LiveReading", "live",
]


def library_versions() -> dict:
    """The versions of the native libraries the package carries."""
    from . import _abi, _library
    return {"vexmoint": _library.core().vexmo_version().decode(),
            "vexmolog": _library.log().vexmolog_version().decode()}

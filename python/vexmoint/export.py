# SPDX-License-Identifier: MIT
"""A download folder's files rebuilt from its records, as ``vexmo export`` does."""
import ctypes
import os
from dataclasses import dataclass, field
from typing import List, Optional, Union

from . import _abi, _library
from ._args import c_path, c_text
from .errors import check_log

_FORMATS = {"all": _abi.EXPORT_ALL, "csv": _abi.EXPORT_CSV, "json": _abi.EXPORT_JSON}


@dataclass(frozen=True)
class ExportResult:
    """Whether every record the folder lists was taken, and the export's messages (as
    ``vexmo export`` prints them: the problems found among them)."""

    complete: bool
    messages: List[str] = field(default_factory=list)


def export(folder: Union[str, "os.PathLike[str]"], format: str = "all", *,
           utc_offset: Optional[str] = None, tz: Optional[str] = None,
           clock_correction: bool = True) -> ExportResult:
    """Rebuilds folder's readings.csv and series.csv ("csv"), log.json ("json") or all three
    from its record files, each taken only when it matches its checksums. utc_offset
    ("+HH:MM"), tz (an IANA zone name, not with utc_offset) and clock_correction=False are
    ``vexmo export``'s time options: given, they replace the folder's and are kept with it.

    A format or time option the library cannot take raises ValueError; a folder that is no
    download folder, or that another command holds, raises Error."""
    if format not in _FORMATS:
        raise ValueError(f"format must be one of {', '.join(_FORMATS)}, not {format!r}")
    raw = c_path("the folder", folder)
    messages: List[str] = []
    errors: List[str] = []

    def on_message(level: int, text: bytes, _user: object) -> None:
        line = (text or b"").decode("utf-8", "replace")
        messages.append(line)
        if level == _abi.LOG_ERROR:
            errors.append(line)

    callback = _abi.message_fn(on_message)
    options = _abi.export_options()
    lib = _library.log()
    lib.vexmolog_export_defaults_sized(ctypes.byref(options), ctypes.sizeof(options))
    options.format = _FORMATS[format]
    options.message = callback
    texts = [None if v is None else c_text(n, v) for n, v in (("utc_offset", utc_offset),
                                                              ("tz", tz))]
    options.utc_offset, options.tz = texts
    options.no_clock_correction = 0 if clock_correction else 1
    result = lib.vexmolog_export(raw, ctypes.byref(options))
    if result not in (_abi.LOG_OK, _abi.LOG_INCOMPLETE):
        check_log(result, f"exporting {os.fsdecode(raw)}", "; ".join(errors) or None)
    return ExportResult(complete=result == _abi.LOG_OK, messages=messages)

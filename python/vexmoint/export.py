# SPDX-License-Identifier: MIT
"""A download folder's files written from its records, as ``vexmo export``, ``vexmo geotag``
and ``vexmo report`` write them."""
import ctypes
import os
from dataclasses import dataclass, field
from typing import Iterable, List, Optional, Sequence, Union

from . import _abi, _library, _said
from ._args import c_path, c_text, path_text
from .errors import check_log

_FORMATS = {"all": _abi.EXPORT_ALL, "csv": _abi.EXPORT_CSV, "json": _abi.EXPORT_JSON}


@dataclass(frozen=True)
class ExportResult:
    """Whether every record the folder lists was taken, and the export's messages (as
    ``vexmo export`` prints them: the problems found among them)."""

    complete: bool
    messages: List[str] = field(default_factory=list)


def _set_time(options: ctypes.Structure, keep: list, utc_offset: Optional[str],
              tz: Optional[str], clock_correction: bool) -> None:
    # keep holds the bytes as long as the options point at them.
    keep[:] = [None if v is None else c_text(n, v) for n, v in (("utc_offset", utc_offset),
                                                                ("tz", tz))]
    options.utc_offset, options.tz = keep
    options.no_clock_correction = 0 if clock_correction else 1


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
    said = _said.Messages()
    options = _abi.export_options()
    lib = _library.log()
    lib.vexmolog_export_defaults_sized(ctypes.byref(options), ctypes.sizeof(options))
    options.format = _FORMATS[format]
    options.message = said.callback
    keep: list = []
    _set_time(options, keep, utc_offset, tz, clock_correction)
    result = lib.vexmolog_export(raw, ctypes.byref(options))
    if result not in (_abi.LOG_OK, _abi.LOG_INCOMPLETE):
        check_log(result, f"exporting {path_text(raw)}", "; ".join(said.errors) or None)
    return ExportResult(complete=result == _abi.LOG_OK, messages=said.lines)


@dataclass(frozen=True)
class GeotagTally:
    """How the rows of one table were placed: with a position (exact, interpolated) or
    without, and why."""

    rows: int
    exact: int
    interpolated: int
    before_track: int
    after_track: int
    in_gap: int
    no_time: int


@dataclass(frozen=True)
class GeotagResult:
    """Whether every record was taken, the placings of readings.csv's and series.csv's rows,
    and the messages (as ``vexmo geotag`` prints them)."""

    complete: bool
    readings: GeotagTally
    series: GeotagTally
    messages: List[str] = field(default_factory=list)


def geotag(folder: Union[str, "os.PathLike[str]"],
           tracks: Iterable[Union[str, "os.PathLike[str]"]], *, max_gap: float = 60,
           utc_offset: Optional[str] = None, tz: Optional[str] = None,
           clock_correction: bool = True) -> GeotagResult:
    """Copies the GPX files tracks into folder/tracks, places every reading on them by its UTC
    time and rebuilds the files with readings.geojson, series.geojson and readings.kml, as
    ``vexmo geotag`` does. max_gap: seconds (0 to 86400) between two track points beyond which
    no position is interpolated; the time options as in export.

    No track, a max_gap or time option the library cannot take, or a folder whose times cannot
    be told in UTC raises ValueError; a folder that is no download folder, is held, or a track
    that cannot be read raises Error, with nothing written."""
    raw = c_path("the folder", folder)
    paths: Sequence[bytes] = [c_path("a track", t) for t in tracks]
    if not paths:
        raise ValueError("geotag needs at least one track")
    said = _said.Messages()
    options = _abi.geotag_options()
    lib = _library.log()
    lib.vexmolog_geotag_defaults_sized(ctypes.byref(options), ctypes.sizeof(options))
    options.max_gap_s = float(max_gap)
    options.message = said.callback
    keep: list = []
    _set_time(options, keep, utc_offset, tz, clock_correction)
    array = (ctypes.c_char_p * len(paths))(*paths)
    readings, series = _abi.geotag_tally(), _abi.geotag_tally()
    result = lib.vexmolog_geotag(raw, array, len(paths), ctypes.byref(options),
                                 ctypes.byref(readings), ctypes.byref(series))
    if result not in (_abi.LOG_OK, _abi.LOG_INCOMPLETE):
        check_log(result, f"geotagging {path_text(raw)}",
                  "; ".join(said.errors) or None)

    def tally(t: ctypes.Structure) -> GeotagTally:
        return GeotagTally(**{n: int(getattr(t, n)) for n, _ in t._fields_})

    return GeotagResult(complete=result == _abi.LOG_OK, readings=tally(readings),
                        series=tally(series), messages=said.lines)


@dataclass(frozen=True)
class ReportResult:
    """The page written, whether no problem was found (the page lists those it found), and the
    report's messages (as ``vexmo report`` prints them)."""

    page: str
    complete: bool
    messages: List[str] = field(default_factory=list)


def report(folder: Union[str, "os.PathLike[str]"],
           out: Optional[Union[str, "os.PathLike[str]"]] = None) -> ReportResult:
    """Writes one self-contained HTML page of folder into out (None: folder/report.html), as
    ``vexmo report`` does. A folder that is none, an out that is one of the folder's own files,
    a held folder or one with no readable record raises Error."""
    raw = c_path("the folder", folder)
    page = b"" if out is None else c_path("the page", out)
    said = _said.Messages()
    options = _abi.report_options()
    lib = _library.log()
    lib.vexmolog_report_defaults_sized(ctypes.byref(options), ctypes.sizeof(options))
    options.message = said.callback
    result = lib.vexmolog_report(raw, page, ctypes.byref(options))
    if result not in (_abi.LOG_OK, _abi.LOG_INCOMPLETE):
        check_log(result, f"reporting {path_text(raw)}", "; ".join(said.errors) or None)
    written = path_text(page) if page else os.path.join(path_text(raw), "report.html")
    return ReportResult(page=written, complete=result == _abi.LOG_OK, messages=said.lines)

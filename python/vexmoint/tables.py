# SPDX-License-Identifier: MIT
"""The CSV tables of a download folder (readings, series, entries) as pandas DataFrames, or as
lists of dataclasses where pandas is not installed."""
import csv
import datetime
import io
from dataclasses import dataclass, fields
from typing import Any, Callable, Dict, List, Optional

from .records import Entry, civil_time

_TIME_FORMAT = "%Y-%m-%dT%H:%M:%S"
_UTC_FORMAT = "%Y-%m-%dT%H:%M:%SZ"


@dataclass(frozen=True)
class Reading:
    """One row of readings.csv: a single reading. time is None when the stored fields make no
    valid time; mode is the record's mode word. time_utc is an aware UTC datetime, None when
    the folder cannot tell it; the six unit columns hold the value when the record's unit is
    theirs, else None; lat, lon and ele are None without a position, and position says why
    ("" when the folder is not geotagged)."""

    entry: int
    file: str
    entry_value: int
    note: bool
    lead_value: int
    lead_byte: int
    extra_value: int
    time: Optional[datetime.datetime]
    type: int
    curve_s: int
    curve_c: int
    pin: int
    error: int
    dia: int
    susc: float
    susc_unit: str
    cond: float
    cond_unit: str
    bracket_value: int
    point_count: int
    mode: int
    time_utc: Optional[datetime.datetime]
    susc_si: Optional[float]
    susc_cgs: Optional[float]
    susc_percent: Optional[float]
    cond_s_per_m: Optional[float]
    res_ohm_m: Optional[float]
    cond_percent: Optional[float]
    lat: Optional[float]
    lon: Optional[float]
    ele: Optional[float]
    position: str


@dataclass(frozen=True)
class SeriesPoint:
    """One row of series.csv: point ``point`` of the series in record ``entry``; the columns
    from time_utc on as in Reading, the unit columns from a and b."""

    entry: int
    file: str
    entry_value: int
    lead_value: int
    lead_byte: int
    time: Optional[datetime.datetime]
    curve_s: int
    curve_c: int
    point_count: int
    point: int
    marked: bool
    a: float
    a_unit: str
    b: float
    b_unit: str
    time_utc: Optional[datetime.datetime]
    susc_si: Optional[float]
    susc_cgs: Optional[float]
    susc_percent: Optional[float]
    cond_s_per_m: Optional[float]
    res_ohm_m: Optional[float]
    cond_percent: Optional[float]
    lat: Optional[float]
    lon: Optional[float]
    ele: Optional[float]
    position: str


# How each column is read; a column not named here is kept as text.
_KINDS: Dict[str, str] = {
    "file": "text", "note": "bool", "marked": "bool", "time": "time", "mode": "hex",
    "susc": "float", "cond": "float", "a": "float", "b": "float",
    "susc_unit": "unit", "cond_unit": "unit", "a_unit": "unit", "b_unit": "unit",
    "time_utc": "utc", "susc_si": "float?", "susc_cgs": "float?", "susc_percent": "float?",
    "cond_s_per_m": "float?", "res_ohm_m": "float?", "cond_percent": "float?",
    "lat": "double?", "lon": "double?", "ele": "double?", "position": "text",
}


def _kind(column: str) -> str:
    return _KINDS.get(column, "int")


def _time(text: str) -> Optional[datetime.datetime]:
    try:
        d = datetime.datetime.strptime(text, _TIME_FORMAT)
    except ValueError:
        return None
    return civil_time(d.year, d.month, d.day, d.hour, d.minute, d.second)


def _utc(text: str) -> Optional[datetime.datetime]:
    try:
        d = datetime.datetime.strptime(text, _UTC_FORMAT)
    except ValueError:
        return None
    return d.replace(tzinfo=datetime.timezone.utc)


_SCALAR: Dict[str, Callable[[str], Any]] = {
    "int": int, "text": str, "unit": str, "bool": lambda t: int(t) != 0,
    "hex": lambda t: int(t, 16), "float": float, "time": _time, "utc": _utc,
    "float?": lambda t: float(t) if t else None, "double?": lambda t: float(t) if t else None,
}


def _split(text: str, what: str) -> List[List[str]]:
    rows = list(csv.reader(io.StringIO(text, newline="")))
    if not rows:
        raise ValueError(f"{what}: no header")
    return rows


def as_records(text: str, what: str, cls: type) -> List[Any]:
    """The table's rows as instances of cls (Reading, SeriesPoint or Entry)."""
    rows = _split(text, what)
    header, body = rows[0], rows[1:]
    if cls is Entry:
        # entries.csv: index,value,flags,note; note repeats bit 0 of flags.
        return [Entry(int(r[0]), int(r[1]), int(r[2])) for r in body]
    names = [f.name for f in fields(cls)]
    if header != names:
        raise ValueError(f"{what}: columns {header}, expected {names}")
    convert = [_SCALAR[_kind(c)] for c in header]
    return [cls(*(f(v) for f, v in zip(convert, r))) for r in body]


def as_frame(data: bytes, what: str) -> Any:
    """The table (its CSV text) as a pandas DataFrame, read by pandas itself: times as
    datetime64 (NaT for no valid time; time_utc aware, in UTC), values as the CSV's floats (NaN
    where a unit column or a coordinate is empty), units as categories, flags as bool, the mode
    word as an integer, texts as they stand."""
    import numpy as np
    import pandas as pd

    end = data.find(b"\n")
    header = next(csv.reader([data[:end if end >= 0 else len(data)].decode("utf-8", "replace")]),
                  [])
    if not header:
        raise ValueError(f"{what}: no header")
    dtype: Dict[str, Any] = {}
    empty_is_nan: Dict[str, List[str]] = {}
    for name in header:
        kind = _kind(name)
        if kind in ("float", "float?", "double?"):
            dtype[name] = np.float64
            empty_is_nan[name] = ["", "nan"]  # how the CSV writes NaN
        elif kind == "unit":
            dtype[name] = "category"
        elif kind in ("int", "bool"):
            dtype[name] = np.int64
        else:
            dtype[name] = object
    # Only an empty or NaN value is missing; an empty text ("position") stays "".
    frame = pd.read_csv(io.BytesIO(data), dtype=dtype, keep_default_na=False,
                        na_values=empty_is_nan, encoding="utf-8", encoding_errors="replace")
    if list(frame.columns) != header:
        raise ValueError(f"{what}: columns {list(frame.columns)}, expected {header}")
    for name in header:
        kind = _kind(name)
        if kind == "bool":
            frame[name] = frame[name] != 0
        elif kind == "hex":
            frame[name] = np.fromiter((int(v, 16) for v in frame[name]), dtype=np.int64,
                                      count=len(frame))
        elif kind == "time":
            frame[name] = pd.to_datetime(frame[name], format=_TIME_FORMAT, errors="coerce",
                                         cache=False)
        elif kind == "utc":
            # An ISO 8601 form, so that pandas takes its own fast parser: "Z" reads as UTC.
            frame[name] = pd.to_datetime(frame[name], format=_TIME_FORMAT + "%z",
                                         errors="coerce", utc=True, cache=False)
    return frame

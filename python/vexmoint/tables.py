# SPDX-License-Identifier: MIT
"""The CSV tables of a download folder (readings, series, entries) as pandas DataFrames, or as
lists of dataclasses where pandas is not installed."""
import csv
import datetime
import io
import struct
from dataclasses import dataclass, fields
from typing import Any, Callable, Dict, List, Optional, Sequence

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


def _float32(text: str) -> float:
    # The text is the shortest one that reads back to the instrument's float; the float's own
    # value, widened, is what decode_record gives too.
    return struct.unpack("<f", struct.pack("<f", float(text)))[0]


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
    "hex": lambda t: int(t, 16), "float": _float32, "time": _time, "utc": _utc,
    "float?": lambda t: _float32(t) if t else None, "double?": lambda t: float(t) if t else None,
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


def as_frame(text: str, what: str) -> Any:
    """The table as a pandas DataFrame: times as datetime64 (NaT for no valid time; time_utc
    aware, in UTC), values as floats (NaN where a unit column or a coordinate is empty), units
    as categories, flags as bool, the mode word as an integer."""
    import numpy as np
    import pandas as pd

    rows = _split(text, what)
    header, body = rows[0], rows[1:]
    columns: Dict[str, Any] = {}
    for i, name in enumerate(header):
        values: Sequence[str] = [r[i] for r in body]
        kind = _kind(name)
        if kind == "int":
            columns[name] = np.array([int(v) for v in values], dtype=np.int64)
        elif kind in ("float", "float?"):
            # An empty field (a unit column of another unit) is NaN.
            columns[name] = np.array([v or "nan" for v in values],
                                     dtype=np.float32).astype(np.float64)
        elif kind == "double?":
            columns[name] = np.array([v or "nan" for v in values], dtype=np.float64)
        elif kind == "utc":
            columns[name] = pd.to_datetime(pd.Series(values, dtype=object), format=_UTC_FORMAT,
                                           errors="coerce", utc=True)
        elif kind == "time":
            columns[name] = pd.to_datetime(pd.Series(values, dtype=object), format=_TIME_FORMAT,
                                           errors="coerce")
        elif kind == "unit":
            columns[name] = pd.Categorical(values)
        elif kind == "bool":
            columns[name] = np.array([int(v) != 0 for v in values], dtype=bool)
        elif kind == "hex":
            columns[name] = np.array([int(v, 16) for v in values], dtype=np.int64)
        else:
            columns[name] = pd.Series(values, dtype=object)
    return pd.DataFrame(columns, columns=header)

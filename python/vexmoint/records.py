# SPDX-License-Identifier: MIT
"""Log entries and decoded record files."""
import ctypes
import datetime
from dataclasses import dataclass
from typing import Optional, Tuple

from . import _abi, _library
from ._args import INT32_MAX, UINT32_MAX, c_int
from .errors import check_log

RECORD_SIZE = _abi.RECORD_SIZE


@dataclass(frozen=True)
class Entry:
    """One slot of the instrument's log entry table."""

    index: int
    value: int
    flags: int

    @property
    def has_record(self) -> bool:
        """Whether the slot holds a record (its value is not 0)."""
        return self.value != 0

    @property
    def has_note(self) -> bool:
        return bool(self.flags & 1)

    @property
    def file(self) -> str:
        """The record file's path in a download folder, as vexmo names it."""
        return "meas/last.dat" if self.index == -1 else f"meas/meas{self.index:04d}.dat"

    def _to_c(self) -> _abi.entry:
        # ctypes keeps the low bits of a number too wide for its field.
        return _abi.entry(c_int("Entry.index", self.index, -2**31, INT32_MAX),
                          c_int("Entry.value", self.value, 0, UINT32_MAX),
                          c_int("Entry.flags", self.flags, 0, 255))

    @classmethod
    def _from_c(cls, e: _abi.entry) -> "Entry":
        return cls(int(e.index), int(e.value), int(e.flags))


def civil_time(year: int, month: int, day: int, hour: int, minute: int,
               second: int) -> Optional[datetime.datetime]:
    """A naive datetime of stored fields, or None when they make no valid time."""
    try:
        return datetime.datetime(year, month, day, hour, minute, second)
    except ValueError:
        return None


@dataclass(frozen=True)
class Record:
    """A record file decoded. Times are the instrument's local time, as stored."""

    lead_value: int
    extra_value: int
    year: int
    month: int
    day: int
    hour: int
    minute: int
    second: int
    mode: int
    type: int
    curve_s: int
    curve_c: int
    pin: int
    error: int
    dia: int
    lead_byte: int
    susc: float
    cond: float
    susc_unit: str
    cond_unit: str
    bracket_value: int
    point_count: int
    point_a: Tuple[float, ...]
    point_b: Tuple[float, ...]
    point_marked: Tuple[bool, ...]

    @property
    def time(self) -> Optional[datetime.datetime]:
        """The stored time as a naive datetime; None when the fields make no valid time."""
        return civil_time(self.year, self.month, self.day, self.hour, self.minute, self.second)


def decode_record(data: bytes) -> Record:
    """Decodes the bytes of one record file (exactly RECORD_SIZE bytes, else BadArgumentError).

    A single reading (type 1) has no points; a series (type 2) has ``point_count`` points,
    at most 480.
    """
    data = bytes(data)
    out = _abi.record()
    check_log(_library.log().vexmolog_decode_record(data, len(data), ctypes.byref(out)),
              "decoding a record",
              None if len(data) == RECORD_SIZE else
              f"a record file has {RECORD_SIZE} bytes, not {len(data)}")
    n = max(0, min(int(out.points), _abi.MAX_POINTS))
    return Record(
        lead_value=out.lead_value, extra_value=out.extra_value, year=out.year, month=out.month,
        day=out.day, hour=out.hour, minute=out.minute, second=out.second, mode=out.mode,
        type=out.type, curve_s=out.curve_s, curve_c=out.curve_c, pin=out.pin, error=out.error,
        dia=out.dia, lead_byte=out.lead_byte, susc=out.susc, cond=out.cond,
        susc_unit=out.susc_unit.decode("utf-8", "replace"),
        cond_unit=out.cond_unit.decode("utf-8", "replace"),
        bracket_value=out.bracket_value, point_count=out.point_count,
        point_a=tuple(out.point_a[:n]), point_b=tuple(out.point_b[:n]),
        point_marked=tuple(bool(m) for m in out.point_marked[:n]))

# SPDX-License-Identifier: MIT
"""Arguments checked before they are handed to C: a C string ends at its first NUL and a C
integer keeps only its low bits, so both would silently name or mean something else."""
import math
import numbers
import operator
import os
from typing import Union

INT32_MAX = 2**31 - 1
UINT32_MAX = 2**32 - 1


def c_text(what: str, text: str) -> bytes:
    """text as UTF-8 for a C string; ValueError when it holds a NUL."""
    if not isinstance(text, str):
        raise TypeError(f"{what} must be a str, not {type(text).__name__}")
    if "\0" in text:
        raise ValueError(f"{what} holds a NUL character: {text!r}")
    return text.encode()


def c_path(what: str, path: Union[str, bytes, "os.PathLike[str]"]) -> bytes:
    """A path in the file system's encoding for a C string; ValueError when it holds a NUL,
    as open() does."""
    raw = os.fsencode(os.fspath(path))
    if b"\0" in raw:
        raise ValueError(f"{what} holds a NUL character: {os.fsdecode(raw)!r}")
    return raw


def c_int(what: str, value: int, low: int, high: int) -> int:
    """An integer for a C integer field; TypeError for a non-integer, ValueError outside
    low..high."""
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{what} must be an integer, not {type(value).__name__}") from None
    if not low <= number <= high:
        raise ValueError(f"{what} must be from {low} to {high}, not {number}")
    return number


def c_milliseconds(what: str, seconds: float, low_ms: int, high_ms: int) -> int:
    """seconds as whole milliseconds for a C int32; ValueError outside low_ms..high_ms (also
    for NaN and infinities)."""
    if not isinstance(seconds, numbers.Real):
        raise TypeError(f"{what} must be a number of seconds, not {type(seconds).__name__}")
    value = float(seconds)
    ms = math.floor(value * 1000) if math.isfinite(value) else None
    if ms is None or not low_ms <= ms <= high_ms:
        raise ValueError(f"{what} must be from {low_ms / 1000:g} to {high_ms / 1000:.3f} "
                         f"seconds, not {seconds!r}")
    return ms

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
    """A path for a C string. The libraries take paths in UTF-8 on Windows (they convert them
    to UTF-16 for the system) and as the file system's bytes elsewhere: os.fsencode gives
    exactly that, UTF-8 on Windows since Python 3.6 (PEP 529), and a str is encoded as UTF-8
    there even in Python's legacy mode. ValueError when it holds a NUL, as open() does, or,
    on Windows, a lone surrogate, which no UTF-8 can hold."""
    name = os.fspath(path)
    if os.name == "nt" and isinstance(name, str):
        try:
            raw = name.encode("utf-8")
        except UnicodeEncodeError:
            raise ValueError(f"{what} is not a name Windows can hold: {name!r}") from None
    else:
        raw = os.fsencode(name)
    if b"\0" in raw:
        raise ValueError(f"{what} holds a NUL character: {path_text(raw)!r}")
    return raw


def path_text(raw: bytes) -> str:
    """A path the libraries gave back (UTF-8 on Windows, the file system's bytes elsewhere) as
    a str, the inverse of c_path."""
    return raw.decode("utf-8", "replace") if os.name == "nt" else os.fsdecode(raw)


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

# SPDX-License-Identifier: MIT
"""The library's start, once per process, and its stop at exit."""
import atexit
import ctypes
import threading

from . import _abi
from .errors import Error, vexmo_text

# Re-entrant: a garbage-collected Instrument closes its link (disconnect) wherever the
# collection runs, this lock held or not.
_lock = threading.RLock()
_started = False


def _shut() -> None:
    global _started
    with _lock:
        if _started:
            _abi.core().vexmo_library_shut()
            _started = False


def core() -> ctypes.CDLL:
    """libvexmoint, started (vexmo_library_init) on the first call of the process."""
    global _started
    lib = _abi.core()
    with _lock:
        if not _started:
            result = lib.vexmo_library_init()
            # The USB watch failing (-1010, -1004) leaves the transport running without it.
            if result not in (0, -1010, -1004):
                text = vexmo_text(result)
                raise Error(f"the library did not start: {text}", result, text)
            _started = True
            atexit.register(_shut)
    return lib


def log() -> ctypes.CDLL:
    """libvexmolog, with libvexmoint started first."""
    core()
    return _abi.log()


def disconnect(handle: int) -> None:
    """Closes a connection; nothing once the library has stopped at exit (which closed it)."""
    with _lock:
        if _started:
            _abi.core().vexmo_disconnect(handle)

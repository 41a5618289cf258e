# SPDX-License-Identifier: MIT
"""Opens the native libraries carried in the package's _lib folder, in dependency order."""
import ctypes
import os
import sys
import threading
from typing import Optional

if sys.platform == "win32":
    from . import _loader_win32 as _platform
else:
    from . import _loader_posix as _platform

LIB_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "_lib")

_lock = threading.Lock()
_core: Optional[ctypes.CDLL] = None
_log: Optional[ctypes.CDLL] = None
_tarvel: Optional[ctypes.CDLL] = None


def _open(name: str) -> ctypes.CDLL:
    try:
        return _platform.open_library(LIB_DIR, name)
    except OSError as e:
        raise ImportError(f"vexmoint: cannot load {name} from {LIB_DIR}: {e}") from e


def core() -> ctypes.CDLL:
    """libvexmoint, opened once (libtarvel first, which it needs)."""
    global _core, _tarvel
    with _lock:
        if _core is None:
            _tarvel = _open(_platform.TARVEL)
            _core = _open(_platform.VEXMOINT)
        return _core


def log() -> ctypes.CDLL:
    """libvexmolog, opened once, after libvexmoint."""
    global _log
    core()
    with _lock:
        if _log is None:
            _log = _open(_platform.VEXMOLOG)
        return _log

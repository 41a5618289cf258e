# SPDX-License-Identifier: MIT
"""The native libraries' file names on Windows and how they are opened."""
import ctypes
import os

TARVEL = "libtarvel.dll"
VEXMOINT = "libvexmoint.dll"
VEXMOLOG = "libvexmolog.dll"

_dll_directories: dict = {}


def open_library(folder: str, name: str) -> ctypes.CDLL:
    # Since Python 3.8 a DLL's imports are looked up only in the system folders and those
    # added here, not on PATH; the mingw runtime is linked statically, so the package's own
    # folder is all that is needed.
    if folder not in _dll_directories:
        _dll_directories[folder] = os.add_dll_directory(folder)
    return ctypes.CDLL(os.path.join(folder, name))

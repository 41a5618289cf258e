# SPDX-License-Identifier: MIT
"""The native libraries' file names on Linux and how they are opened."""
import ctypes
import os

TARVEL = "libtarvel.so.1"
VEXMOINT = "libvexmoint.so.1"
VEXMOLOG = "libvexmolog.so.2"


def open_library(folder: str, name: str) -> ctypes.CDLL:
    # By absolute path. A library's NEEDED entry for one opened before it is met by its soname
    # among the loaded objects, so load order alone keeps every lookup inside the package.
    return ctypes.CDLL(os.path.join(folder, name))

# SPDX-License-Identifier: MIT
"""The text printout of records, as ``vexmo print`` writes it."""
import ctypes
import os
from typing import Union

from . import _abi, _library, _said
from ._args import c_path, path_text
from .errors import check_log


def printout(path: Union[str, "os.PathLike[str]"]) -> str:
    """The printout of path: a record file, or every record of a download folder in download
    order, each checked against the folder's checksums as ``vexmo print`` checks it. A record
    that is missing or damaged raises Error naming it (the printout is then not returned), as
    does a path that is neither; a path holding a NUL raises ValueError."""
    target = c_path("the path", path)
    options = _abi.print_options()
    _library.log().vexmolog_print_defaults_sized(ctypes.byref(options), ctypes.sizeof(options))
    said = _said.Printout(options)
    result = _library.log().vexmolog_print(target, ctypes.byref(options))
    check_log(result, f"printing {path_text(target)}", said.error_text())
    return said.data().decode("utf-8", "replace")

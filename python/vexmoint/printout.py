# SPDX-License-Identifier: MIT
"""The text printout of records, as ``vexmo print`` writes it."""
import ctypes
import os
from typing import List, Union

from . import _abi, _library
from ._args import c_path
from .errors import check_log


def printout(path: Union[str, "os.PathLike[str]"]) -> str:
    """The printout of path: a record file, or every record of a download folder in download
    order, each checked against the folder's checksums as ``vexmo print`` checks it. A record
    that is missing or damaged raises Error naming it (the printout is then not returned), as
    does a path that is neither; a path holding a NUL raises ValueError."""
    target = c_path("the path", path)
    options = _abi.print_options()
    _library.log().vexmolog_print_defaults_sized(ctypes.byref(options), ctypes.sizeof(options))
    pieces: List[bytes] = []
    errors: List[str] = []

    def on_text(text: int, length: int, _user: object) -> None:
        pieces.append(ctypes.string_at(text, length))

    def on_message(level: int, text: bytes, _user: object) -> None:
        if level == _abi.LOG_ERROR:
            errors.append((text or b"").decode("utf-8", "replace"))

    # Kept alive for the call: ctypes frees a callback with its last reference.
    text_cb = _abi.text_fn(on_text)
    message_cb = _abi.message_fn(on_message)
    options.text, options.message = text_cb, message_cb
    result = _library.log().vexmolog_print(target, ctypes.byref(options))
    check_log(result, f"printing {os.fsdecode(target)}", "; ".join(errors) or None)
    return b"".join(pieces).decode("utf-8", "replace")

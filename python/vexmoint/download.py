# SPDX-License-Identifier: MIT
"""A download's callbacks: progress handed to Python, and a Python exception turned into a
cancel of the download that is raised again once the library has returned."""
import ctypes
import os
from dataclasses import dataclass, field
from typing import Callable, List, Optional

from . import _abi

ProgressFn = Callable[[int, int, int], None]


@dataclass(frozen=True)
class DownloadResult:
    """What a download left: the folder, whether every record is in it and verified, and the
    download's messages (as vexmo download prints them)."""

    folder: str
    complete: bool
    messages: List[str] = field(default_factory=list)


class download_run:
    """The options of one vexmolog_download_on call and what its callbacks saw."""

    def __init__(self, progress: Optional[ProgressFn], force: bool, wait_s: int) -> None:
        self.progress = progress
        self.cancel = ctypes.c_int32(0)
        self.raised: Optional[BaseException] = None
        self.messages: List[str] = []  # in the order they came
        self.errors: List[str] = []
        # The callbacks are always set: a signal (Ctrl-C) is taken in Python only while Python
        # code runs, so the progress callback is where a KeyboardInterrupt arrives.
        self._progress_c = _abi.progress_fn(self._on_progress)
        self._message_c = _abi.message_fn(self._on_message)
        self.options = _abi.download_options()
        _abi.log().vexmolog_download_defaults(ctypes.byref(self.options))
        self.options.force = 1 if force else 0
        self.options.wait_s = int(wait_s)
        self.options.progress = self._progress_c
        self.options.message = self._message_c
        self.options.cancel = ctypes.pointer(self.cancel)

    def _stop(self, e: BaseException) -> None:
        if self.raised is None:
            self.raised = e
        self.cancel.value = 1

    def _on_progress(self, done: int, total: int, moved: int, _user: object) -> None:
        # No exception may cross into C: it is kept and the download cancelled.
        try:
            if self.raised is None and self.progress is not None:
                self.progress(int(done), int(total), int(moved))
        except BaseException as e:  # noqa: B036 - KeyboardInterrupt and SystemExit cancel too
            self._stop(e)

    def _on_message(self, level: int, text: bytes, _user: object) -> None:
        try:
            line = (text or b"").decode("utf-8", "replace")
            self.messages.append(line)
            if level == _abi.LOG_ERROR:
                self.errors.append(line)
        except BaseException as e:  # noqa: B036
            self._stop(e)


def folder_arg(folder: "Optional[os.PathLike[str] | str]") -> bytes:
    """The folder as the library takes it; empty for None (a folder named after the serial
    number in the working directory)."""
    return b"" if folder is None else os.fsencode(os.fspath(folder))

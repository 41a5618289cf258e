# SPDX-License-Identifier: MIT
"""A download's callbacks: progress handed to Python, and a Python exception or a Ctrl-C turned
into a cancel of the download that is raised again once the library has returned."""
import ctypes
import os
import queue
import signal
import threading
from dataclasses import dataclass, field
from typing import Any, Callable, List, Optional

from . import _abi
from ._args import INT32_MAX, c_int, c_path, c_text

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

    def __init__(self, progress: Optional[ProgressFn], force: bool, wait_s: int,
                 utc_offset: Optional[str] = None, tz: Optional[str] = None,
                 clock_correction: bool = True) -> None:
        self.progress = progress
        self.cancel = ctypes.c_int32(0)
        self.raised: Optional[BaseException] = None
        self.messages: List[str] = []  # in the order they came
        self.errors: List[str] = []
        self._jobs: "queue.SimpleQueue[Optional[Callable[[], None]]]" = queue.SimpleQueue()
        self._beside = False
        self._progress_c = _abi.progress_fn(self._on_progress)
        self._message_c = _abi.message_fn(self._on_message)
        self.options = _abi.download_options()
        _abi.log().vexmolog_download_defaults_sized(ctypes.byref(self.options),
                                                    ctypes.sizeof(self.options))
        self.options.force = 1 if force else 0
        self.options.wait_s = c_int("wait", wait_s, 0, INT32_MAX)
        self.options.progress = self._progress_c
        self.options.message = self._message_c
        self.options.cancel = ctypes.pointer(self.cancel)
        # The bytes live as long as the options that point at them.
        self._texts = [None if v is None else c_text(n, v)
                       for n, v in (("utc_offset", utc_offset), ("tz", tz))]
        self.options.utc_offset, self.options.tz = self._texts
        self.options.no_clock_correction = 0 if clock_correction else 1

    def run(self, call: Callable[[], int]) -> int:
        """call() (the library's download with these options) and its result.

        Python takes a signal only on the main thread and only between bytecodes: a Ctrl-C
        landing in a ctypes callback cannot be caught there, and one landing while the library
        waits (for a lost link) waits with it. So on the main thread the library runs on a
        worker thread, and this thread runs the progress callback and takes Ctrl-C as a cancel.
        On other threads no signal lands: the library runs right here.
        """
        if threading.current_thread() is not threading.main_thread():
            return call()
        outcome: dict = {}

        def work() -> None:
            try:
                outcome["result"] = call()
            except BaseException as e:  # noqa: B036 - raised again on the calling thread
                outcome["error"] = e
            finally:
                self._jobs.put(None)

        self._beside = True
        previous = self._take_sigint()
        try:
            worker = threading.Thread(target=work, name="vexmoint download", daemon=True)
            worker.start()
            self._serve()
            worker.join()
        finally:
            if previous is not None:
                signal.signal(signal.SIGINT, previous)
        if "error" in outcome:
            raise outcome["error"]
        return int(outcome["result"])

    def _take_sigint(self) -> Any:
        """Turns Ctrl-C into a cancel while the download runs; the handler it replaced, or None
        when the program has its own (which then runs as it would)."""
        previous = signal.getsignal(signal.SIGINT)
        if previous is not signal.default_int_handler:
            return None
        signal.signal(signal.SIGINT, lambda _signum, _frame: self._stop(KeyboardInterrupt()))
        return previous

    def _serve(self) -> None:
        """Runs the worker's progress calls until it ends; polls so that signals are taken
        where locks do not wake for them (Windows)."""
        while True:
            try:
                try:
                    job = self._jobs.get(timeout=0.1)
                except queue.Empty:
                    continue
                if job is None:
                    return
                job()
            except BaseException as e:  # noqa: B036 - the program's own signal handler
                self._stop(e)

    def _stop(self, e: BaseException) -> None:
        if self.raised is None:
            self.raised = e
        self.cancel.value = 1

    def _call_progress(self, done: int, total: int, moved: int) -> None:
        try:
            if self.raised is None and self.progress is not None:
                self.progress(done, total, moved)
        except BaseException as e:  # noqa: B036 - KeyboardInterrupt and SystemExit cancel too
            self._stop(e)

    def _on_progress(self, done: int, total: int, moved: int, _user: object) -> None:
        # No exception may cross into C: it is kept and the download cancelled.
        try:
            args = (int(done), int(total), int(moved))
            if not self._beside:
                self._call_progress(*args)
                return
            started, finished = threading.Event(), threading.Event()

            def job() -> None:
                started.set()
                try:
                    self._call_progress(*args)
                finally:
                    finished.set()

            self._jobs.put(job)
            # Until it is done, so that the library and the callback never use the instrument
            # at once; a job the calling thread lost to an exception has left the cancel set.
            while not finished.wait(0.1):
                if self.raised is not None and not started.is_set():
                    break
        except BaseException as e:  # noqa: B036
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
    return b"" if folder is None else c_path("the folder", folder)

# SPDX-License-Identifier: MIT
"""Exceptions: every failure of a library call is raised as an Error with the call's result.

Where a failure means what a built-in exception means, its class is that exception too
(ConnectionFailedError is a ConnectionError, TimedOutError a TimeoutError, a missing folder a
FileNotFoundError), so that code written for the built-in ones catches it."""
import errno as _errno
from typing import Optional

from . import _abi


class Error(Exception):
    """A library call failed.

    ``code`` is the call's result: a libvexmoint result (``vexmo_strerror`` names it) or, for
    the log calls (download, entries, records, folders), a libvexmolog result
    (``vexmolog_strerror``). ``text`` is that library's text for it.
    """

    def __init__(self, message: str, code: int, text: str) -> None:
        super().__init__(message)
        self.code = code
        self.text = text


class NotFoundError(Error):
    """No instrument was found: none on USB, or no such device on a serial or USB link."""


class ConnectionFailedError(Error, ConnectionError):
    """The link or the identification failed: permission, busy, no answer, a TCP host or port
    that does not answer. Also a ConnectionError."""

    # An OSError's str() would put its errno first: keep the message as it is.
    __str__ = Exception.__str__


class BadArgumentError(Error, ValueError):
    """A bad argument: a malformed connection string, a record of the wrong size."""


class CommandFailedError(Error):
    """The instrument failed or did not answer a command."""


class RefusedError(CommandFailedError):
    """The instrument refused the command or reported that it failed (result 1)."""


class TimedOutError(CommandFailedError, TimeoutError):
    """No answer came in time on any attempt (result 255). Also a TimeoutError."""

    __str__ = Exception.__str__

    def __init__(self, message: str, code: int, text: str) -> None:
        super().__init__(message, code, text)
        self.errno = _errno.ETIMEDOUT


class FolderNotFoundError(Error, FileNotFoundError):
    """The download folder is not there. Also a FileNotFoundError, with errno ENOENT and the
    folder as filename."""

    __str__ = Exception.__str__

    def __init__(self, message: str, code: int, text: str, filename: str) -> None:
        super().__init__(message, code, text)
        self.errno = _errno.ENOENT
        self.strerror = "No such file or directory"
        self.filename = filename


class NotAFolderError(Error, NotADirectoryError):
    """The path given as a download folder is not a folder. Also a NotADirectoryError, with
    errno ENOTDIR and the path as filename."""

    __str__ = Exception.__str__

    def __init__(self, message: str, code: int, text: str, filename: str) -> None:
        super().__init__(message, code, text)
        self.errno = _errno.ENOTDIR
        self.strerror = "Not a directory"
        self.filename = filename


def vexmo_text(code: int) -> str:
    return (_abi.core().vexmo_strerror(code) or b"").decode("utf-8", "replace")


def log_text(code: int) -> str:
    return (_abi.log().vexmolog_strerror(code) or b"").decode("utf-8", "replace")


def check_command(result: int, what: str) -> None:
    """Raises for a libvexmoint command result other than 0."""
    if result == _abi.VEXMO_OK:
        return
    text = vexmo_text(result)
    cls: type = Error
    if result == _abi.VEXMO_REFUSED:
        cls = RefusedError
    elif result == _abi.VEXMO_NO_ANSWER:
        cls = TimedOutError
    elif result in (_abi.ERR_ARGUMENT, _abi.LINK_ERR_CONN_STRING):
        cls = BadArgumentError
    raise cls(f"{what}: {text}", result, text)


_log_classes = {
    _abi.LOG_BAD_ARGUMENT: BadArgumentError,
    _abi.LOG_NOT_FOUND: NotFoundError,
    _abi.LOG_CONNECT_FAILED: ConnectionFailedError,
    _abi.LOG_COMMAND_FAILED: CommandFailedError,
}


def check_log(result: int, what: str, detail: Optional[str] = None) -> None:
    """Raises for a libvexmolog result other than VEXMOLOG_OK; detail says more when given."""
    if result == _abi.LOG_OK:
        return
    text = log_text(result)
    message = f"{what}: {detail or text}"
    raise _log_classes.get(result, Error)(message, result, text)

# SPDX-License-Identifier: MIT
"""What the library says during one call through its callbacks: messages, and printed text."""
import ctypes
from typing import List

from . import _abi


class Messages:
    """The library's messages of one call, its errors apart. The callback lives as long as
    this object: ctypes frees a callback with its last reference."""

    def __init__(self) -> None:
        self.lines: List[str] = []
        self.errors: List[str] = []
        self.callback = _abi.message_fn(self._on_message)

    def _on_message(self, level: int, text: bytes, _user: object) -> None:
        line = (text or b"").decode("utf-8", "replace")
        self.lines.append(line)
        if level == _abi.LOG_ERROR:
            self.errors.append(line)

    def error_text(self):
        """The errors said, joined, or None."""
        return "; ".join(self.errors) or None


class Printout(Messages):
    """Messages and the text a call prints, set on options (any struct with text and message
    members)."""

    def __init__(self, options: ctypes.Structure) -> None:
        super().__init__()
        self.pieces: List[bytes] = []
        self.text_callback = _abi.text_fn(self._on_text)
        options.text, options.message = self.text_callback, self.callback

    def _on_text(self, text: int, length: int, _user: object) -> None:
        self.pieces.append(ctypes.string_at(text, length))

    def data(self) -> bytes:
        """Everything printed, as bytes."""
        return b"".join(self.pieces)

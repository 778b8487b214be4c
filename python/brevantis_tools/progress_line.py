"""A single updating line of progress on a terminal.

A search reports progress every 10 nodes, thousands of times a second on a
small model; the line shows only once the solve has run longer than a
moment, and then changes at most ten times a second; each better point
polish finds shows as it comes. Each update returns to
the start of the line (``\\r``) and pads over what the previous one left;
:meth:`ProgressLine.clear` blanks the line so that what follows starts clean.
"""

from __future__ import annotations

import time
from typing import TYPE_CHECKING, TextIO

from .result import Progress
from .words import count

if TYPE_CHECKING:
    from .polish import Improvement

DELAY = 0.5
"""Seconds of solving before the line first shows."""
INTERVAL = 0.1
"""Seconds between two updates of the line."""


class ProgressLine:
    """Shows :class:`~brevantis_tools.result.Progress` on ``stream``; pass
    :meth:`update` as a solve's ``progress`` callback."""

    def __init__(self, stream: TextIO, *, delay: float = DELAY, interval: float = INTERVAL) -> None:
        self.stream = stream
        self.interval = interval
        self.shows_from = self.next_update = time.monotonic() + delay
        self.width = 0  # of the text on the line now
        self.improvements = 0

    def update(self, progress: Progress) -> None:
        now = time.monotonic()
        if now < self.next_update:
            return
        self.next_update = now + self.interval
        best = "none yet" if progress.best is None else f"{progress.best:.6g}"
        bound = "" if progress.bound is None else f", bound {progress.bound:.6g}"
        self.write(f"brevantis: {progress.nodes} nodes, best {best}{bound}")

    def improved(self, improvement: Improvement) -> None:
        """Pass as a solve's ``on_improvement``: unthrottled, since polish
        finds a better point a few times a solve, not thousands."""
        self.improvements += 1
        if time.monotonic() >= self.shows_from:
            said = count(self.improvements, "improvement")
            self.write(f"brevantis: polishing, best {improvement.objective:.6g} ({said})")

    def clear(self) -> None:
        if self.width:
            self.stream.write(f"\r{' ' * self.width}\r")
            self.stream.flush()
            self.width = 0

    def write(self, text: str) -> None:
        padding = " " * max(self.width - len(text), 0)
        # Widened before the write: Ctrl-C may land while the text goes out,
        # and clear() must still blank all of it.
        self.width = max(self.width, len(text))
        self.stream.write(f"\r{text}{padding}")
        self.stream.flush()
        self.width = len(text)

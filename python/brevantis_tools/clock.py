"""The one clock of a solve: a deadline made at the user's call and handed down.

A time limit is a number of seconds only where the user gives it. The
dispatcher (:func:`brevantis_tools.solve.solve`) makes it a
:class:`Deadline` at once, and every part below it (the solve on a worker,
the portfolio, polish) holds that same deadline, or one it cut from it,
and asks it what is left; none turns it back into seconds to start a clock
of its own. Every reading of the clock goes through :func:`now`.

Any finite limit fits, a year or ``1e300`` s: a wait is never longer than
:data:`WAIT_SLICE`, after which the waiter looks at the deadline again, so
no timeout given to the kernel can overflow.
"""

from __future__ import annotations

import math
import time
from dataclasses import dataclass

WAIT_SLICE = 60.0
"""The longest single wait, in seconds. The kernel takes a wait's timeout in
milliseconds in a C int (about 24 days), Python's clock in nanoseconds in 64
bits (about 292 years); a wait in slices fits both whatever the limit."""


def now() -> float:
    """The clock every deadline reads: :func:`time.monotonic`."""
    return time.monotonic()


@dataclass(frozen=True)
class Deadline:
    """A time limit of ``seconds`` (None: no limit) counted from ``start``
    (a :func:`now`)."""

    start: float
    seconds: float | None = None

    @classmethod
    def after(cls, seconds: float | None, start: float | None = None) -> Deadline:
        """The deadline ``seconds`` after ``start`` (default: now); None is no
        limit (:func:`brevantis_tools.options.time_limit` makes infinity None)."""
        return cls(now() if start is None else start, seconds)

    @property
    def limited(self) -> bool:
        return self.seconds is not None

    @property
    def at(self) -> float:
        """When it runs out, on :func:`now`'s clock; infinity without a limit."""
        return math.inf if self.seconds is None else self.start + self.seconds

    def left(self) -> float | None:
        """Seconds left, at least 0; None without a limit."""
        return None if self.seconds is None else max(0.0, self.at - now())

    def expired(self) -> bool:
        return self.seconds is not None and now() >= self.at

    def elapsed(self) -> float:
        """Seconds since ``start``."""
        return now() - self.start

    def wait(self, grace: float = 0.0) -> float:
        """How long one wait may last: to this deadline (and ``grace``
        seconds past it), at most :data:`WAIT_SLICE`."""
        return max(0.0, min(WAIT_SLICE, self.at + grace - now()))

    def share(self, fraction: float) -> Deadline:
        """The deadline at ``fraction`` of this one's limit, from the same start."""
        return self if self.seconds is None else Deadline(self.start, self.seconds * fraction)

    def within(self, seconds: float | None) -> Deadline:
        """This deadline, or ``seconds`` from now when that comes first."""
        if seconds is None:
            return self
        started = now()
        return self if self.at <= started + seconds else Deadline(started, seconds)

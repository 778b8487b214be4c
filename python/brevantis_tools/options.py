"""The rules for a solve's options, each written once: the dispatcher
(:func:`brevantis_tools.solve.solve`), the portfolio, the command line and
the PuLP solver check them here, each raising its own error from the
:class:`~brevantis_tools.errors.OptionError` raised here.
"""

from __future__ import annotations

import math
from collections.abc import Callable
from typing import Any

from .errors import OptionError
from .words import shorten


def time_limit(value: object, name: str = "time limit") -> float | None:
    """A time limit in seconds, checked: None and infinity are no limit
    (None); else a number >= 0, not a bool, not NaN."""
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not value >= 0:
        raise OptionError(f"{name} must be a number of seconds >= 0, not {value!r}")
    return None if math.isinf(value) else float(value)


def node_limit(value: object) -> int | None:
    """A node limit, checked: None (no limit) or a whole number >= 1, not a bool."""
    if value is not None and (isinstance(value, bool) or not isinstance(value, int) or value < 1):
        raise OptionError(f"node limit must be a whole number of nodes >= 1, not {_short(value)}")
    return value


def parse_seconds(text: str) -> float | None:
    """A time limit written as text (``"2.5"``, ``"inf"``), checked as :func:`time_limit`."""
    try:
        value = float(text)
    except ValueError:
        raise OptionError(f"{text!r} is not a number of seconds >= 0") from None
    try:
        return time_limit(value)
    except OptionError:
        raise OptionError(f"{text!r} is not a number of seconds >= 0") from None


def portfolio_members(value: object) -> bool | int | list[list[tuple[str, int]]]:
    """A portfolio option, checked: False (none), True (the recommended set),
    a number of members >= 1, or members as lists of steps (name, number)."""
    if isinstance(value, bool):
        return value
    if isinstance(value, int):
        if value < 1:
            raise OptionError(f"a portfolio needs at least 1 member, not {value}")
        return value
    if isinstance(value, (list, tuple)) and value and all(_is_steps(member) for member in value):
        return [[(str(name), int(number)) for name, number in member] for member in value]
    raise OptionError(
        "portfolio must be True, False, a number of members >= 1 or a list of members' steps, "
        f"not {_short(value)}"
    )


def _is_steps(member: object) -> bool:
    return isinstance(member, (list, tuple)) and all(
        isinstance(step, (list, tuple)) and len(step) == 2 and isinstance(step[0], str)
        and isinstance(step[1], int) and not isinstance(step[1], bool)
        for step in member
    )  # fmt: skip


def polish(value: object) -> bool | None:
    """A polish option, checked: True, False or None (on with a portfolio)."""
    if value is not None and not isinstance(value, bool):
        raise OptionError(f"polish must be True, False or None, not {_short(value)}")
    return value


def conflicts(
    *,
    portfolio: object = False,
    relax: bool = False,
    polish: bool | None = None,
    progress: Callable[..., Any] | None = None,
    in_child: bool | None = None,
    limited: bool = False,
) -> None:
    """Refuses options that cannot go together: a portfolio with ``relax``,
    ``progress`` or ``in_child=False``; ``in_child=False`` with a time or
    node limit (``limited``) or ``progress``; ``polish`` with ``relax``."""
    if polish and relax:
        raise OptionError("polish improves a point of the model, not of its relaxation")
    if portfolio is not False:
        if relax:
            raise OptionError("a portfolio solves the model, not its relaxation")
        if progress is not None or in_child is False:
            raise OptionError("a portfolio takes no progress or in_child=False: its members run apart")
    elif in_child is False and (limited or progress is not None):
        raise OptionError("a time limit, node limit or progress needs a solve in a child process")


def workers(value: int | None) -> int | None:
    """A number of worker processes, checked: None (the machine's cores) or >= 1."""
    if value is not None and (isinstance(value, bool) or not isinstance(value, int) or value < 1):
        raise OptionError(f"workers must be at least 1, not {value!r}")
    return value


def _short(value: object) -> str:
    return shorten(repr(value))

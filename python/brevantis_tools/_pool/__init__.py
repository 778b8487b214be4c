"""The worker pool: processes that outlive a solve, and a solve on one of them.

What the rest of the package may use, all from here:

- :func:`solve_on_worker`, one solve on a worker under a deadline, a node
  limit, progress or Ctrl-C; :class:`ChildSolve` with :func:`wait` and
  :func:`stop`, several at once, read from one thread (the portfolio's
  members, polish's neighbourhoods); :class:`TraceReader`, what the parent
  takes from a trace as it comes (the parent's side, :mod:`.parent`);
- :func:`pool` and :func:`cores`, this process's pool and the cores it may
  use (:mod:`.processes`).

The rest is the pool's own: the worker's side (:mod:`.worker`), what the two
send each other (:mod:`.protocol`) and a worker's death with its parent
(:mod:`.parent_death`).

Names are looked up on first use: a worker imports this package too, and
its start-up, which a caller may wait for, takes only what it needs.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any

if TYPE_CHECKING:
    from .parent import ChildSolve, TraceReader, solve_on_worker, stop, wait
    from .processes import cores, pool

__all__ = ["ChildSolve", "TraceReader", "cores", "pool", "solve_on_worker", "stop", "wait"]


def __getattr__(name: str) -> Any:
    if name in ("cores", "pool"):
        from . import processes

        return getattr(processes, name)
    if name in __all__:
        from . import parent

        return getattr(parent, name)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")

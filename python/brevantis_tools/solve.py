"""One solve of a :class:`~brevantis_tools.model.Model`, in this process or in a child.

The module holds the interpreter lock for the whole search and offers no
time limit, progress or interruption to Python. A solve that needs one of
those runs in a child process instead: the model goes over as JSON, the
child solves it with its trace on, and this process reads the trace as it
comes, reports progress from its lines and stops the child at the time
limit or on Ctrl-C. A solve that needs none of them runs here, as fast as
calling the module directly.

What a stopped solve gives back: the child's last incumbent as its trace
printed it, that is, the objective and every value with six significant
digits (the stream's default format), and ``exact`` set to False. When the
trace printed no incumbent before the stop, there is no point.
"""

from __future__ import annotations

import math
import re
import sys
from collections.abc import Callable
from dataclasses import dataclass
from typing import TYPE_CHECKING

from .model import Model

if TYPE_CHECKING:
    import concurrent.futures

# The module's status codes, by the names its C++ library gives them
# (Python names only 2 and 1).
STATUS_NAMES = {2: "OPTIMAL", 1: "INFEASIBLE", 4: "ITERATION_LIMIT", 5: "TIME_LIMIT"}
# Statuses whose objective and values are a point of the model.
WITH_POINT = ("OPTIMAL", "ITERATION_LIMIT", "TIME_LIMIT")

_NODES_PROCESSED = re.compile(r"^Nodes processed: (\d+)$", re.MULTILINE)


@dataclass
class Progress:
    """A progress line of the trace: nodes processed so far and the best objective.

    ``best`` includes the model's objective constant and is None until an
    incumbent is found.
    """

    nodes: int
    best: float | None


@dataclass
class Result:
    """What one solve gives back.

    ``status`` is one of ``OPTIMAL``, ``INFEASIBLE``, ``ITERATION_LIMIT``
    (the node limit stopped the search), ``TIME_LIMIT`` (the time limit
    stopped it) or ``INTERRUPTED`` (Ctrl-C stopped it). ``objective``
    includes the model's objective constant; it and ``values`` are None when
    the solve has no point. ``exact`` is False when the point was read from
    the trace of a stopped solve (six significant digits). ``trace`` holds
    the trace when it was kept, and ``nodes`` the nodes processed when a
    trace told it. ``member`` names the portfolio member (and its
    reformulation) that found the point, when a portfolio solved the model.
    """

    status: str
    objective: float | None
    values: list[float] | None
    exact: bool = True
    trace: str | None = None
    nodes: int | None = None
    member: str | None = None

    @property
    def has_point(self) -> bool:
        return self.values is not None


class SolveInterrupted(KeyboardInterrupt):
    """Ctrl-C stopped a solve in a child process; ``result`` is what it had."""

    def __init__(self, result: Result) -> None:
        super().__init__("solve interrupted")
        self.result = result


def solve(
    model: Model,
    *,
    verbose: bool = False,
    keep_trace: bool = False,
    relax: bool = False,
    time_limit: float | None = None,
    progress: Callable[[Progress], None] | None = None,
    in_child: bool | None = None,
    portfolio: bool | int | list[list[tuple[str, int]]] = False,
    workers: int | None = None,
    executor: concurrent.futures.Executor | None = None,
    member_time_limit: float | None = None,
) -> Result:
    """Solves ``model`` and returns its :class:`Result`.

    ``verbose`` shows the trace on standard output as the search writes it;
    ``keep_trace`` keeps it in ``Result.trace``. ``relax`` solves with every
    variable continuous. ``time_limit`` (seconds, counted from the start of
    the child process) stops the search; ``progress`` is called with each
    progress line of the trace (every 10 nodes). Either one runs the solve in
    a child process, and so does ``in_child=True``; ``in_child=False`` with
    either one is an error. Ctrl-C during a child's solve stops the child and
    raises :class:`SolveInterrupted`, which carries the result so far.

    ``portfolio`` solves equivalent models as well and answers with the best
    point, checked against ``model`` (see :mod:`brevantis_tools.portfolio`):
    a number of members, True for the recommended set, or members as lists of
    :mod:`~brevantis_tools.presolve` steps. Its members run on
    up to ``workers`` processes (default: the machine's cores) or on
    ``executor``; ``time_limit`` bounds them all, ``member_time_limit`` each.
    """
    if portfolio is not False:
        if progress is not None or in_child is False or relax:
            raise ValueError("a portfolio takes no progress, relax or in_child=False")
        from .portfolio import solve_portfolio

        return solve_portfolio(
            model, portfolio, solve_one=solve, time_limit=time_limit, member_time_limit=member_time_limit,
            workers=workers, executor=executor, keep_trace=keep_trace, verbose=verbose,
        )
    needs_child = time_limit is not None or progress is not None
    if in_child is None:
        in_child = needs_child
    elif needs_child and not in_child:
        raise ValueError("a time limit or progress needs a solve in a child process")
    if time_limit is not None and not time_limit >= 0:
        raise ValueError(f"time limit must be a number of seconds >= 0, not {time_limit!r}")
    if in_child:
        from ._child import solve_in_child

        return solve_in_child(
            model, verbose=verbose, keep_trace=keep_trace, relax=relax,
            time_limit=time_limit, progress=progress,
        )
    return _solve_here(model, verbose=verbose, keep_trace=keep_trace, relax=relax)


def _solve_here(model: Model, *, verbose: bool, keep_trace: bool, relax: bool) -> Result:
    import brevantis

    problem = model.to_problem(relax=relax)
    trace = None
    if keep_trace:
        from .trace import solve_with_trace

        solution, trace = solve_with_trace(problem)
        if verbose:
            sys.stdout.write(trace)
            sys.stdout.flush()
    else:
        solver = brevantis.Solver()
        solver.set_verbose(verbose)
        solution = solver.solve(problem)
    return result_of(
        model, int(solution.get_status()), solution.get_objective_value(), solution.get_values(), trace
    )


def result_of(
    model: Model, code: int, objective: float, values: list[float], trace: str | None
) -> Result:
    """A completed solve's :class:`Result` from the module's answer."""
    status = STATUS_NAMES.get(code, f"STATUS_{code}")
    nodes = None
    if trace is not None:
        found = _NODES_PROCESSED.findall(trace)
        nodes = int(found[-1]) if found else None
    if status in WITH_POINT and math.isfinite(objective):
        return Result(status, objective + model.objective_constant, values, True, trace, nodes)
    return Result(status, None, None, True, trace, nodes)

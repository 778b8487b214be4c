"""The search a solve runs before its tree: here, on a worker or as a portfolio, then polish.

:func:`brevantis_tools.solve.solve` decides what is asked and cuts the
deadline for the search; this module runs that search where it must run:
in this process when nothing needs a child (no time limit, node limit or
progress), on a pool worker when something does
(:mod:`brevantis_tools._pool`), or as a portfolio
(:mod:`brevantis_tools.portfolio`), and hands its point to polish
(:mod:`brevantis_tools.polish`) when asked. Its answer is the whole answer
with ``prove=False``, else the point the tree starts from.
"""

from __future__ import annotations

import sys
from collections.abc import Callable
from typing import TYPE_CHECKING

from .answer import solution_of
from .clock import Deadline
from .model import Model
from .result import Progress, Result, result_of

if TYPE_CHECKING:
    import concurrent.futures

    from .polish import Improvement


def before_tree(
    model: Model, deadline: Deadline, *, prove: bool, verbose: bool, keep_trace: bool, relax: bool,
    progress: Callable[[Progress], None] | None, in_child: bool | None,
    portfolio: bool | int | list[list[tuple[str, int]]], workers: int | None,
    executor: concurrent.futures.Executor | None, member_time_limit: float | None, node_limit: int | None,
    polish: bool, on_improvement: Callable[[Improvement], None] | None,
    on_member: Callable[[int, int, float | None], None] | None,
) -> Result:  # fmt: skip
    """The search, a portfolio and polish as asked, within ``deadline``:
    the whole answer with ``prove=False``, else the point the tree starts
    from (a node limit holds for each; progress is the tree's)."""
    if prove:
        progress = None  # the tree's to report
    elif in_child is None:
        in_child = deadline.limited or progress is not None or node_limit is not None
    points: list[list[float]] = []
    solving = None  # the deadline of the solve before polish: none in this process
    if portfolio is False and not in_child:
        first = _solve_here(model, verbose=verbose, keep_trace=keep_trace, relax=relax)
    else:
        solving = deadline
        if polish:  # cut once, here: the solve before polish has polish's share
            from .polish import SOLVE_SHARE

            solving = deadline.share(SOLVE_SHARE)
        if portfolio is False:
            from ._pool import solve_on_worker

            first = solve_on_worker(
                model, solving, verbose=verbose, keep_trace=keep_trace, relax=relax, progress=progress,
                node_limit=node_limit,
            )  # fmt: skip
        else:
            from .portfolio import run_portfolio

            ran = run_portfolio(
                model, portfolio, deadline=solving, member_time_limit=member_time_limit, workers=workers,
                executor=executor, keep_trace=keep_trace, verbose=verbose, node_limit=node_limit,
                on_member=on_member,
            )  # fmt: skip
            first, points = ran.result, ran.points
    if not polish:
        return first
    if portfolio is False and first.values is not None:
        points = [first.values]
    from .polish import polished

    return polished(
        model, first, points, deadline=deadline, solve_deadline=solving, verbose=verbose,
        on_improvement=on_improvement,
    )  # fmt: skip


def _solve_here(model: Model, *, verbose: bool, keep_trace: bool, relax: bool) -> Result:
    problem = model.to_problem(relax=relax)
    trace = None
    if keep_trace:
        from .trace import solve_with_trace

        solution, trace = solve_with_trace(problem)
        if verbose:
            sys.stdout.write(trace)
            sys.stdout.flush()
    else:
        solution = solution_of(problem, verbose=verbose)
    return result_of(
        model, int(solution.get_status()), solution.get_objective_value(), solution.get_values(), trace,
        relax=relax,
    )  # fmt: skip

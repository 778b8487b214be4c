"""The exact LP: a model's linear relaxation solved to its optimum.

:func:`solve_lp` hands a :class:`~brevantis_tools.model.Model` (every
variable taken as continuous, a ``BINARY`` one within 0..1) to the LP
solver of :mod:`brevantis_tools._lp`, a bounded dual simplex in C++, and
:func:`solve_lp_arrays` does the same for plain arrays. Either gives back
an :class:`LpResult`: the status, and by it the optimum, the point, row
activities, duals and reduced costs, a bound that holds under floating
point, or the ray that proves infeasibility or unboundedness.

This module is the one place where a model becomes an LP: its row senses
become ranges, a maximisation is solved negated and its answer turned back.

Numbers follow the model's sense. Duals ``y`` and reduced costs ``d``
satisfy ``d = c - A^T y`` for the model's own objective ``c``; so on a
minimisation a row held at its lower side has ``y >= 0``, and on a
maximisation ``y <= 0``.
"""

from __future__ import annotations

import math
import sys
from collections.abc import Callable, Sequence
from dataclasses import dataclass
from typing import Literal

from ._lp import Solver
from .errors import Error
from ._exact import exact_bound
from .model import Model

LpStatus = Literal["optimal", "infeasible", "unbounded", "iteration limit", "time limit"]
"""What an LP solve ends with. Only ``"optimal"`` carries an optimum;
``"infeasible"`` and ``"unbounded"`` are proven (see :class:`LpResult`).
``"iteration limit"`` is also the answer of a numerically hard model on
which the solver gives up without a proof either way."""


class LpError(Error, ValueError):
    """A model the LP refuses: a NaN, an infinite or huge (beyond 1e15)
    coefficient or cost, a NaN bound, a lower bound above its upper one, or
    more rows than it serves. The message names the row or column."""


@dataclass(frozen=True)
class LpResult:
    """An LP's answer, in the model's sense and units.

    ``x``, ``row_activities``, ``duals`` and ``reduced_costs`` are those of
    the last basis (the optimum when ``status`` is ``"optimal"``).
    ``objective`` is the objective at ``x``, the model's constant included.

    ``bound`` bounds the optimum from the duals (below for a minimisation,
    above for a maximisation), with a margin for rounding (Neumaier and
    Shcherbina), over the bounds that the rows imply where the columns have
    none; on a small model whose duals leave none, from its final basis'
    duals computed exactly, or the exact optimum a rational simplex reaches
    from that basis. None where no bound follows: a column whose reduced
    cost may be non-zero has no bound on the side its sign picks.

    ``farkas`` (infeasible only) holds row multipliers ``y`` for which the
    largest value of ``(A^T y) . x`` over the columns' bounds is below the
    smallest of ``y . r`` over the rows' ranges: no point meets both.
    ``ray`` (unbounded only) is a direction along which every row and bound
    holds and the objective improves without end, from a feasible point.
    """

    status: LpStatus
    objective: float
    x: list[float]
    row_activities: list[float]
    duals: list[float]
    reduced_costs: list[float]
    bound: float | None
    farkas: list[float] | None
    ray: list[float] | None
    iterations: int


Log = bool | Callable[[str], None]
"""What ``log`` takes: False for silence, True to print the solver's lines
on standard output, or a function that takes each line."""


@dataclass(frozen=True)
class LpArrays:
    """A model as the LP (and the tree over it) takes it: a minimisation
    (``sign`` -1 for a maximisation, whose cost and constant are negated),
    rows as ranges, A as triplets, a binary within 0..1, and which columns
    are integer."""

    cost: list[float]
    col_lower: list[float]
    col_upper: list[float]
    row_lower: list[float]
    row_upper: list[float]
    rows: list[int]
    cols: list[int]
    values: list[float]
    constant: float
    sign: float
    integer: list[bool]


def arrays_of(model: Model) -> LpArrays:
    """``model`` as :class:`LpArrays`. A pair that names no variable counts
    for nothing, as in the module's search."""
    count = len(model.variables)
    row_lower: list[float] = []
    row_upper: list[float] = []
    rows: list[int] = []
    cols: list[int] = []
    values: list[float] = []
    for index, row in enumerate(model.rows):
        sense = row.sense
        row_lower.append(row.rhs if sense != "LESS_EQUAL" else -math.inf)
        row_upper.append(row.rhs if sense != "GREATER_EQUAL" else math.inf)
        for column, coefficient in row.coefficients:
            if 0 <= column < count:
                rows.append(index)
                cols.append(column)
                values.append(coefficient)
    col_lower: list[float] = []
    col_upper: list[float] = []
    for variable in model.variables:
        lower, upper = variable.lower, variable.upper
        if variable.kind == "BINARY":  # a binary is 0 or 1, whatever its bounds say
            lower, upper = max(lower, 0.0), min(upper, 1.0)
        col_lower.append(lower)
        col_upper.append(upper)
    sign = -1.0 if model.sense == "MAXIMIZE" else 1.0
    return LpArrays(
        [sign * v.objective for v in model.variables], col_lower, col_upper, row_lower, row_upper,
        rows, cols, values, sign * model.objective_constant, sign,
        [v.kind != "CONTINUOUS" for v in model.variables],
    )  # fmt: skip


def solve_lp(
    model: Model,
    *,
    iteration_limit: int | None = None,
    time_limit: float | None = None,
    log: Log = False,
) -> LpResult:
    """Solves ``model``'s LP relaxation.

    ``iteration_limit`` caps the simplex iterations, ``time_limit`` the
    seconds (wall time); either ends the solve with its status. ``log``
    True prints the solver's lines on standard output; a function takes
    each line instead.
    """
    a = arrays_of(model)
    return _solve(
        a.cost, a.col_lower, a.col_upper, a.row_lower, a.row_upper, a.rows, a.cols, a.values, a.constant,
        a.sign, iteration_limit, time_limit, log,
    )  # fmt: skip


def solve_lp_arrays(
    cost: Sequence[float],
    rows: Sequence[Sequence[float]] | None,
    row_lower: Sequence[float],
    row_upper: Sequence[float],
    col_lower: Sequence[float] | None = None,
    col_upper: Sequence[float] | None = None,
    *,
    triplets: tuple[Sequence[int], Sequence[int], Sequence[float]] | None = None,
    maximize: bool = False,
    objective_constant: float = 0.0,
    iteration_limit: int | None = None,
    time_limit: float | None = None,
    log: Log = False,
) -> LpResult:
    """Solves ``min (or max) cost . x`` subject to ``row_lower <= A x <= row_upper``
    and ``col_lower <= x <= col_upper`` (default 0 and infinity).

    ``rows`` is A dense, one sequence of coefficients per row; or ``rows``
    is None and ``triplets`` holds A as ``(row indices, column indices,
    values)``, a later triplet for the same entry replacing the earlier one.
    Infinite bounds are ``±inf`` (or any magnitude of 1e20 or more). The
    other arguments are those of :func:`solve_lp`.
    """
    n = len(cost)
    if (rows is None) == (triplets is None):
        raise LpError("give A either dense as rows or as triplets, not both")
    if triplets is not None:
        ri, ci, vi = (list(part) for part in triplets)
    else:
        ri, ci, vi = [], [], []
        for i, row in enumerate(rows or []):
            if len(row) != n:
                raise LpError(f"row {i} has {len(row)} coefficients for {n} columns")
            for j, a in enumerate(row):
                if a != 0.0:
                    ri.append(i)
                    ci.append(j)
                    vi.append(a)
    sign = -1.0 if maximize else 1.0
    return _solve(
        [sign * c for c in cost],
        [0.0] * n if col_lower is None else list(col_lower),
        [math.inf] * n if col_upper is None else list(col_upper),
        list(row_lower), list(row_upper), ri, ci, vi, sign * objective_constant, sign,
        iteration_limit, time_limit, log,
    )


def writer_of(log: Log) -> Callable[[str], None] | None:
    """What the C++ side takes for ``log``: None for silence, or a function of each line."""
    if log is True:
        def printer(line: str) -> None:
            print(line, file=sys.stdout, flush=True)
        return printer
    return log or None


def _solve(
    cost: list[float], col_lower: list[float], col_upper: list[float],
    row_lower: list[float], row_upper: list[float],
    rows: list[int], cols: list[int], values: list[float],
    constant: float, sign: float,
    iteration_limit: int | None, time_limit: float | None, log: Log,
) -> LpResult:
    """Solves the minimisation given (cost and constant already times
    ``sign``) and turns its answer back by ``sign``."""
    if iteration_limit is not None and iteration_limit < 0:
        raise LpError(f"iteration_limit must be 0 or more, not {iteration_limit}")
    if time_limit is not None and not time_limit >= 0:
        raise LpError(f"time_limit must be 0 or more seconds, not {time_limit}")
    maximize = sign < 0
    try:
        solver = Solver(
            len(cost), len(row_lower), cost, col_lower, col_upper, row_lower, row_upper,
            rows, cols, values, constant, writer_of(log),
        )
    except ValueError as error:
        raise LpError(str(error)) from None
    status = solver.solve(
        -1 if iteration_limit is None else iteration_limit,
        math.inf if time_limit is None else time_limit,
    )
    bound = solver.safe_bound
    if math.isnan(bound) and status == "optimal":
        arrays = (cost, col_lower, col_upper, row_lower, row_upper, rows, cols, values, constant)
        exact = exact_bound(arrays, solver.basis())
        bound = math.nan if exact is None else exact
    if maximize:
        duals = [-y for y in solver.row_duals]
        reduced = [-d for d in solver.reduced_costs]
    else:
        duals, reduced = solver.row_duals, solver.reduced_costs
    return LpResult(
        status=status,  # type: ignore[arg-type]
        objective=sign * solver.objective,
        x=solver.col_values,
        row_activities=solver.row_activities,
        duals=duals,
        reduced_costs=reduced,
        bound=None if math.isnan(bound) else sign * bound,
        farkas=solver.farkas if status == "infeasible" else None,
        ray=solver.ray if status == "unbounded" else None,
        iterations=solver.iterations,
    )

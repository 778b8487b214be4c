"""What a solve gives back: its status, its result, its progress and its errors.

Plain types, below every module that makes or reads them: the dispatcher
(:mod:`brevantis_tools.solve`), the solve in a child
(:mod:`brevantis_tools._pool`), the report and the PuLP solver. Import
them from :mod:`brevantis_tools.solve`, which re-exports them.
"""

from __future__ import annotations

import enum
import math
from dataclasses import dataclass

from .answer import CODES_WITH_POINT
from .clean import clean
from .errors import Error, SolverError
from .model import Model
from .trace_format import nodes_processed


class Status(enum.StrEnum):
    """How a solve ended. A member is its name as a string, so it compares
    equal to ``"OPTIMAL"`` and goes into JSON as that name."""

    OPTIMAL = "OPTIMAL"
    """With ``Result.proven``: the point is optimal within the gap
    tolerances, the bound of the exact LP (or of the branch-and-bound over
    it) meeting it. Without (``prove=False``): the search explored its whole
    tree and the best point it found is the answer, not a proof of
    optimality, since its relaxation is a heuristic (the module's code 2)."""
    INFEASIBLE = "INFEASIBLE"
    """With ``Result.proven``: no point exists, proven by the exact LP's
    Farkas rays. Without (``prove=False``): the search explored its whole
    tree without a point with a finite objective, which does not prove that
    none exists (the module's code 1)."""
    UNBOUNDED = "UNBOUNDED"
    """Proven unbounded: the relaxation has a ray along which the objective
    improves without end and, for a model with integers, an integral point
    exists (the point reported). Always ``proven``."""
    ITERATION_LIMIT = "ITERATION_LIMIT"
    """The node limit (100000 from Python) stopped the search with nodes
    left; the best point found so far, if any. The module's code 4."""
    TIME_LIMIT = "TIME_LIMIT"
    """The ``time_limit`` given to :func:`brevantis_tools.solve.solve`
    stopped the search in its child process; the best point found so far,
    if one survives the check against the model. (The module's own code 5,
    for its fixed limit of 3600 s, reads the same.)"""
    INTERRUPTED = "INTERRUPTED"
    """Ctrl-C stopped the search in its child process; the best point found
    so far, if one survives the check against the model. No module code."""


STATUS_OF_CODE = {
    2: Status.OPTIMAL,
    1: Status.INFEASIBLE,
    4: Status.ITERATION_LIMIT,
    5: Status.TIME_LIMIT,
}
"""The module's status codes (Python names only 2 and 1); codes 0, 3 and 6
exist in the C++ library but no solve returns them."""
WITH_POINT = tuple(STATUS_OF_CODE[code] for code in CODES_WITH_POINT)
"""Statuses whose objective and values are a point of the model: those of
:data:`~brevantis_tools.answer.CODES_WITH_POINT`."""


@dataclass
class Progress:
    """A progress line: nodes processed so far, the best objective and the bound.

    ``best`` includes the model's objective constant and is None until an
    incumbent is found. ``bound`` is the proving solve's bound on the
    optimum then (None from the search alone, which proves none).
    """

    nodes: int
    best: float | None
    bound: float | None = None


@dataclass
class Result:
    """What one solve gives back.

    ``status`` is a :class:`Status` (a string: ``OPTIMAL``, ``INFEASIBLE``,
    ``ITERATION_LIMIT``, ``TIME_LIMIT`` or ``INTERRUPTED``). ``objective``
    includes the model's objective constant; it and ``values`` are None when
    the solve has no point. A point is either the module's own answer or,
    for a search stopped in a child, one that passed the check against the
    model (:func:`brevantis_tools.clean.violation`), with the objective
    computed from its values. ``exact`` is False when the values come from the
    trace's numbers, six significant digits (the continuous ones perhaps
    moved onto rows those digits break), rather than full precision.
    ``trace`` holds the trace when it was kept, and ``nodes`` the nodes
    processed when a trace told it. ``note`` says, in words, why a stopped
    search that had found a point reports none, or anything else worth
    telling about where the point came from; None when there is nothing to
    add. ``member`` names the portfolio member (and its reformulation) that
    found the point, when a portfolio solved the model, and what polish made
    of it. Every point is cleaned (:func:`brevantis_tools.clean.clean`):
    integers exact, rows within 1e-7 relative; ``residual`` is None then,
    and the point's largest relative residual (within 1e-6) when cleaning
    could not bring it within 1e-7.

    ``bound`` bounds the optimum in the model's sense (below it for a
    minimisation, above for a maximisation), the objective's constant
    included, computed from the exact LP's duals with a margin for rounding;
    None where none is known (``prove=False``, an infeasible or unbounded
    model, or an LP without a safe bound). ``proven`` is True only when the
    answer is proven: OPTIMAL with the bound meeting the point within the
    gap tolerances, or INFEASIBLE or UNBOUNDED proven. ``source`` says which
    found the point: ``"search"`` (the module's search), ``"member"`` (a
    portfolio member), ``"polish"``, ``"tree"`` (the branch-and-bound, its
    rounding and diving included) or ``"lp"`` (a model without integers);
    None without a point or without a proving solve.
    """

    status: Status
    objective: float | None
    values: list[float] | None
    exact: bool = True
    trace: str | None = None
    nodes: int | None = None
    note: str | None = None
    member: str | None = None
    residual: float | None = None
    bound: float | None = None
    proven: bool = False
    source: str | None = None

    @property
    def has_point(self) -> bool:
        return self.values is not None

    @property
    def gap(self) -> float | None:
        """The relative gap between the point and the bound, as the
        branch-and-bound measures it: ``|objective - bound| / max(1,
        |objective|)``; None without a point or a finite bound."""
        return gap_of(self.objective, self.bound)


def gap_of(objective: float | None, bound: float | None) -> float | None:
    """``|objective - bound| / max(1, |objective|)``; None unless both are finite."""
    if objective is None or bound is None or not (math.isfinite(objective) and math.isfinite(bound)):
        return None
    return abs(objective - bound) / max(1.0, abs(objective))


class SolveInterrupted(KeyboardInterrupt):
    """Ctrl-C stopped a solve in a child process; ``result`` is what it had."""

    def __init__(self, result: Result) -> None:
        super().__init__("solve interrupted")
        self.result = result


class SolverProcessDied(Error, ChildProcessError):
    """A solve's child process ended without a result: it crashed, was
    killed from outside, or refused the model.

    ``returncode`` is its exit status as :class:`subprocess.Popen` gives it
    (negative: the signal that ended it), ``stderr`` all it wrote to
    standard error (a Python traceback, for one).
    """

    def __init__(self, returncode: int, stderr: str) -> None:
        lines = stderr.strip().splitlines()
        super().__init__(
            f"the solve's child process ended with status {returncode} and no result"
            + (f": {lines[-1]}" if lines else "")
        )
        self.returncode = returncode
        self.stderr = stderr

    def __reduce__(self) -> tuple[type[SolverProcessDied], tuple[int, str]]:
        # OSError pickles its message alone; a pool that hands the error to
        # another process needs what __init__ takes.
        return type(self), (self.returncode, self.stderr)


def status_of(code: int) -> Status:
    """The status of a module's status code."""
    try:
        return STATUS_OF_CODE[code]
    except KeyError:
        raise SolverError(f"the module returned status code {code}, which no solve returns") from None


def result_of(
    model: Model, code: int, objective: float, values: list[float], trace: str | None, *, relax: bool = False
) -> Result:
    """A completed solve's :class:`Result` from the module's answer, its point
    cleaned and checked (a point that breaks the model once its integers are
    snapped is not reported; a completed search then found none)."""
    status = status_of(code)
    nodes = None if trace is None else nodes_processed(trace)
    if status in WITH_POINT and math.isfinite(objective):
        point = clean(model, values, integral=not relax)
        if point.values is not None:
            return Result(
                status, point.objective, point.values, True, trace, nodes,
                residual=point.residual,
            )  # fmt: skip
        status = Status.INFEASIBLE if status == Status.OPTIMAL else status
        note = f"the search's point breaks the model once its integers are snapped: {point.why}"
        return Result(status, None, None, True, trace, nodes, note)
    return Result(status, None, None, True, trace, nodes)


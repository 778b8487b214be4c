"""The module's solve call, written once, and what it answers.

Every search this package runs goes through :func:`search`: a solve in
this process, a pool worker's, polish's small neighbourhoods, the
relaxation that places a point's continuous values again, and a captured
trace. Which of the module's status codes carry a point is said here once
(:data:`CODES_WITH_POINT`); :data:`brevantis_tools.result.WITH_POINT` is the
same rule for statuses.

It imports nothing of this package: a pool worker imports it at start-up.
"""

from __future__ import annotations

import math
from dataclasses import dataclass
from typing import TYPE_CHECKING

if TYPE_CHECKING:
    import brevantis

CODES_WITH_POINT = (2, 4, 5)
"""The module's status codes whose objective and values are a point: OPTIMAL,
ITERATION_LIMIT and TIME_LIMIT (its own fixed limit)."""


@dataclass
class Answer:
    """The module's answer to one solve, as plain data (a worker pickles it)."""

    code: int
    objective: float
    values: list[float]

    @property
    def has_point(self) -> bool:
        return self.code in CODES_WITH_POINT and math.isfinite(self.objective)


def solution_of(problem: brevantis.Problem, *, verbose: bool = False) -> brevantis.Solution:
    """The module's solution of ``problem`` from a fresh ``brevantis.Solver``,
    its trace on file descriptor 1 when ``verbose``."""
    import brevantis

    solver = brevantis.Solver()
    solver.set_verbose(verbose)
    return solver.solve(problem)


def search(problem: brevantis.Problem, *, verbose: bool = False) -> Answer:
    """:func:`solution_of` as an :class:`Answer`."""
    return answer_of(solution_of(problem, verbose=verbose))


def answer_of(solution: brevantis.Solution) -> Answer:
    return Answer(int(solution.get_status()), solution.get_objective_value(), list(solution.get_values()))

"""A CVXPY solver that runs brevantis: ``prob.solve(solver=BREVANTIS())``.

For CVXPY 1.1.10 or later, which takes a solver instance; the
``cvxpy`` extra keeps the CVXPY you have::

    import cvxpy as cp
    from brevantis_tools.cvxpy import BREVANTIS

    tables = cp.Variable(integer=True)
    chairs = cp.Variable(integer=True)
    prob = cp.Problem(cp.Maximize(5 * tables + 4 * chairs),
                      [6 * tables + 4 * chairs <= 24, tables + 2 * chairs <= 6,
                       tables >= 0, chairs >= 0])
    prob.solve(solver=BREVANTIS())
    print(prob.status, prob.value, tables.value, chairs.value)

What it solves: linear programs and mixed-integer ones (integer and boolean
variables), as CVXPY's own SCIPY interface builds them, which this class
extends. A problem that is not linear (a quadratic objective, a norm, ...)
gets CVXPY's own ``SolverError`` for a solver that does not support its
cones.

Reading the answer
------------------
brevantis proves neither an optimum nor infeasibility, so no answer is
``OPTIMAL`` or ``INFEASIBLE``. :data:`STATUSES` is the table:

.. list-table::
   :header-rows: 1

   * - what happened
     - ``prob.status``
     - values
   * - the search completed with a point
     - ``USER_LIMIT``: a point CVXPY keeps, not proven optimal
     - the point
   * - the search completed without a point
     - ``INFEASIBLE_INACCURATE``: no point found, which does not prove that
       none exists
     - None; ``prob.value`` is inf (-inf for a maximization)
   * - the node limit or the time limit stopped the search after a point
     - ``USER_LIMIT``
     - the best point found
   * - a limit stopped it before a point, or no point passed the check
     - ``SOLVER_ERROR``: CVXPY raises ``SolverError``, as its SCIPY
       interface does for a time limit without a point
     - None

CVXPY warns "Solution may be inaccurate" for ``USER_LIMIT`` and
``INFEASIBLE_INACCURATE``: both are among its inaccurate statuses. A point
is reported only once it satisfies the model; integer and boolean values
are exact integers. There are no duals. ``prob.solver_stats.extra_stats``
is the :class:`brevantis_tools.solve.Result` of the solve.

Options
-------
Passed as CVXPY passes solver options, as keyword arguments of
``prob.solve``: ``time_limit`` (seconds), ``node_limit``, ``portfolio``
and ``polish``, as for :func:`brevantis_tools.milp` (numbers may be
numpy's); ``verbose=True`` prints the search's trace. Any other solver
option raises ``ValueError`` naming it. A constraint whose bound is NaN
raises :class:`~brevantis_tools.errors.ModelError` (a ``ValueError``)
naming its row.

Ctrl-C during a solve in a child process (one with ``time_limit``,
``node_limit`` or ``portfolio``) ends the solve, not the program: the
status is ``USER_LIMIT`` with the best point found (``SOLVER_ERROR``
without one), and ``prob.solver_stats.extra_stats.status`` is
INTERRUPTED.
"""

from __future__ import annotations

import math
from typing import Any

from ._extras import import_extra

import_extra("cvxpy", "cvxpy", "the CVXPY solver")
import numpy as np  # noqa: E402  (after the check that CVXPY is there)
import cvxpy.settings as s  # noqa: E402
from cvxpy.reductions.solution import Solution, failure_solution  # noqa: E402
from cvxpy.reductions.solvers.conic_solvers.scipy_conif import SCIPY  # noqa: E402
from scipy.sparse import csc_array, vstack  # noqa: E402

from . import options  # noqa: E402
from ._layers import model_of_arrays, solve_for_layer  # noqa: E402
from .model import Kind  # noqa: E402
from .result import Result, Status  # noqa: E402

__all__ = ["BREVANTIS", "STATUSES"]

STATUSES: dict[Status, str] = {
    Status.OPTIMAL: s.USER_LIMIT,
    Status.INFEASIBLE: s.INFEASIBLE_INACCURATE,
    Status.ITERATION_LIMIT: s.USER_LIMIT,
    Status.TIME_LIMIT: s.USER_LIMIT,
    Status.INTERRUPTED: s.USER_LIMIT,
}
"""CVXPY's status for each way a search ends, when it has a point (or, for
INFEASIBLE, none); a stop without a point is ``SOLVER_ERROR``."""


class BREVANTIS(SCIPY):
    """brevantis as a CVXPY solver (see the module's documentation).

    CVXPY's SCIPY interface prepares the data (equalities, inequalities,
    bounds, integer and boolean variables); this class solves it.
    """

    MIP_CAPABLE = True
    MI_SUPPORTED_CONSTRAINTS = SCIPY.SUPPORTED_CONSTRAINTS

    def name(self) -> str:
        """The solver's name, as CVXPY reports it."""
        return "BREVANTIS"

    def import_solver(self) -> None:
        """Imports the brevantis module, as CVXPY checks a solver is installed."""
        import brevantis  # noqa: F401

    def solve_via_data(
        self, data: dict[str, Any], warm_start: bool, verbose: bool, solver_opts: dict[str, Any],
        solver_cache: Any = None,
    ) -> Result:  # fmt: skip
        """Solves the data CVXPY's SCIPY interface prepared; ``solver_opts`` are
        the options of the module's documentation."""
        known = options.names("CVXPY")
        unknown = sorted(set(solver_opts).difference(known))
        if unknown:
            raise ValueError(f"BREVANTIS has no option {', '.join(unknown)}; it takes {', '.join(known)}")
        model = _model(data)
        return solve_for_layer(model, options.translated("CVXPY", solver_opts), verbose=verbose, keep_trace=verbose)

    def invert(self, solution: Result, inverse_data: dict[str, Any]) -> Solution:
        """The solve's result in CVXPY's terms, by :data:`STATUSES`."""
        attr: dict[str, Any] = {s.EXTRA_STATS: solution}
        if solution.nodes is not None:
            attr[s.NUM_ITERS] = solution.nodes
        if solution.values is None:
            # A stop without a point, or a point that failed the check, is
            # CVXPY's SCIPY interface's answer to a time limit without one.
            status = STATUSES[Status.INFEASIBLE] if solution.status == Status.INFEASIBLE else s.SOLVER_ERROR
            return failure_solution(status, attr)
        value = solution.objective + inverse_data[s.OFFSET]
        primal = {inverse_data[self.VAR_ID]: np.array(solution.values)}
        return Solution(STATUSES[solution.status], value, primal, {}, attr)


def _model(data: dict[str, Any]):  # type: ignore[no-untyped-def]
    """The problem CVXPY's SCIPY interface prepared, as a model: equalities
    ``A x = b`` first, then inequalities ``G x <= h``."""
    cost = data[s.C]
    count = cost.shape[0]
    lower = data.get(s.LOWER_BOUNDS)
    upper = data.get(s.UPPER_BOUNDS)
    lower = [-math.inf] * count if lower is None else lower.tolist()
    upper = [math.inf] * count if upper is None else upper.tolist()
    kinds: list[Kind] = ["CONTINUOUS"] * count
    for index in data[s.INT_IDX]:
        kinds[index] = "INTEGER"
    for index in data[s.BOOL_IDX]:
        kinds[index] = "BINARY"
        lower[index], upper[index] = max(lower[index], 0.0), min(upper[index], 1.0)
    blocks, row_lower, row_upper = [], [], []
    if data[s.A] is not None:
        blocks.append(data[s.A])
        row_lower += data[s.B].tolist()
        row_upper += data[s.B].tolist()
    if data[s.G] is not None:
        blocks.append(data[s.G])
        row_lower += [-math.inf] * data[s.G].shape[0]
        row_upper += data[s.H].tolist()
    matrix = csc_array(vstack(blocks, format="csc")) if blocks else csc_array((0, count))
    return model_of_arrays(cost.tolist(), matrix, row_lower, row_upper, lower, upper, kinds)

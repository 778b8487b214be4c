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
A solve proves its answer by default (see :mod:`brevantis_tools.solve`):
CVXPY's ``OPTIMAL``, ``INFEASIBLE`` and ``UNBOUNDED`` go to proven answers
only. :data:`STATUSES` is the table, by the solve's status and whether it
is proven:

.. list-table::
   :header-rows: 1

   * - what happened
     - ``prob.status``
     - values
   * - an optimum, proven within the gap
     - ``OPTIMAL``
     - the point; for an LP, each constraint's ``dual_value`` too
   * - infeasibility proven
     - ``INFEASIBLE``
     - None; ``prob.value`` is inf (-inf for a maximization); for an LP,
       each constraint's ``dual_value`` is a Farkas certificate
   * - unboundedness proven
     - ``UNBOUNDED``
     - None; ``prob.value`` is -inf (inf for a maximization)
   * - the node limit, the time limit or Ctrl-C stopped the solve after a
       point
     - ``USER_LIMIT``, as CVXPY's HiGHS interface says at a limit
     - the best point found
   * - a limit stopped it before a point, or no point passed the check
     - ``SOLVER_ERROR``: CVXPY raises ``SolverError``, as its SCIPY
       interface does for a time limit without a point
     - None
   * - the search alone completed (``prove=False``)
     - ``USER_LIMIT`` with a point, ``INFEASIBLE_INACCURATE`` without:
       nothing proven
     - the point, or None

CVXPY warns "Solution may be inaccurate" for ``USER_LIMIT`` and
``INFEASIBLE_INACCURATE``: both are among its inaccurate statuses. A point
is reported only once it satisfies the model; integer and boolean values
are exact integers. A proven optimum of a problem without integer or
boolean variables has duals, in CVXPY's sign convention (that of its SCIPY
interface: a ``<=`` constraint's dual is >= 0 on a minimization); a MIP
has none, as with CVXPY's own MIP solvers. ``prob.solver_stats.extra_stats``
is the :class:`brevantis_tools.solve.Result` of the solve (its ``bound``
and ``gap`` among it).

Options
-------
Passed as CVXPY passes solver options, as keyword arguments of
``prob.solve``: ``time_limit`` (seconds), ``node_limit``, ``portfolio``
and ``polish``, as for :func:`brevantis_tools.milp` (numbers may be
numpy's); ``mip_rel_gap`` and ``mip_abs_gap``, the gaps at which an
optimum counts as proven (the names CVXPY's HiGHS interface passes on;
1e-6 and 1e-9 by default); ``prove=False`` for the search alone;
``verbose=True`` prints the search's trace. Any other solver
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

import dataclasses
import math
from typing import Any

from ._extras import import_extra

import_extra("cvxpy", "cvxpy", "the CVXPY solver")
import numpy as np  # noqa: E402  (after the check that CVXPY is there)
import cvxpy.settings as s  # noqa: E402
from cvxpy.reductions.solution import Solution, failure_solution  # noqa: E402
from cvxpy.reductions.solvers import utilities  # noqa: E402
from cvxpy.reductions.solvers.conic_solvers.scipy_conif import SCIPY  # noqa: E402
from scipy.sparse import csc_array, vstack  # noqa: E402

from . import options  # noqa: E402
from ._layers import by_array_row, duals_of, farkas_of, key, model_of_arrays, solve_for_layer  # noqa: E402
from .model import Kind, Model  # noqa: E402
from .result import Result, Status  # noqa: E402

__all__ = ["BREVANTIS", "STATUSES"]

STATUSES: dict[tuple[Status, bool], str] = {
    (Status.OPTIMAL, True): s.OPTIMAL,
    (Status.INFEASIBLE, True): s.INFEASIBLE,
    (Status.UNBOUNDED, True): s.UNBOUNDED,
    (Status.OPTIMAL, False): s.USER_LIMIT,
    (Status.INFEASIBLE, False): s.INFEASIBLE_INACCURATE,
    (Status.ITERATION_LIMIT, False): s.USER_LIMIT,
    (Status.TIME_LIMIT, False): s.USER_LIMIT,
    (Status.INTERRUPTED, False): s.USER_LIMIT,
}
"""CVXPY's status for each way a solve ends, by its status and whether it
is proven, when it has a point (or, for INFEASIBLE and UNBOUNDED, none); a
stop without a point is ``SOLVER_ERROR``."""

_NO_POINT = (s.INFEASIBLE, s.INFEASIBLE_INACCURATE, s.UNBOUNDED)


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
    ) -> _Answer:  # fmt: skip
        """Solves the data CVXPY's SCIPY interface prepared; ``solver_opts`` are
        the options of the module's documentation."""
        known = options.names("CVXPY")
        unknown = sorted(set(solver_opts).difference(known))
        if unknown:
            raise ValueError(f"BREVANTIS has no option {', '.join(unknown)}; it takes {', '.join(known)}")
        model = _model(data)
        result = solve_for_layer(model, options.translated("CVXPY", solver_opts), verbose=verbose,
                                 keep_trace=verbose)  # fmt: skip
        return _Answer(result, model, _rows(data))

    def invert(self, solution: _Answer, inverse_data: dict[str, Any]) -> Solution:
        """The solve's result in CVXPY's terms, by :data:`STATUSES`."""
        result = solution.result
        attr: dict[str, Any] = {s.EXTRA_STATS: result}
        if result.nodes is not None:
            attr[s.NUM_ITERS] = result.nodes
        status = STATUSES[key(result)]
        if result.values is None or status in _NO_POINT:
            # A stop without a point, or a point that failed the check, is
            # CVXPY's SCIPY interface's answer to a time limit without one.
            failed = failure_solution(status if status in _NO_POINT else s.SOLVER_ERROR, attr)
            ray = farkas_of(solution.model, result)
            if ray is not None:
                # A proven infeasible LP's certificate, as CVXPY's conic solvers give it.
                failed.dual_vars = _by_constraint(solution, inverse_data, self, ray)
            return failed
        value = result.objective + inverse_data[s.OFFSET]
        primal = {inverse_data[self.VAR_ID]: np.array(result.values)}
        return Solution(status, value, primal, _duals(solution, inverse_data, self), attr)


@dataclasses.dataclass
class _Answer:
    """What solve_via_data hands invert: the result, and what its duals need
    (the model, and its equality and inequality rows' counts)."""

    result: Result
    model: Model
    rows: tuple[int, int]


def _rows(data: dict[str, Any]) -> tuple[int, int]:
    """How many equality rows, then inequality rows, the data holds."""
    return tuple(0 if data[name] is None else data[name].shape[0] for name in (s.A, s.G))  # type: ignore[return-value]


def _duals(answer: _Answer, inverse_data: dict[str, Any], solver: SCIPY) -> dict[Any, Any]:
    """Each constraint's dual for a proven LP optimum, as CVXPY's SCIPY
    interface makes them of linprog's marginals (the objective's rate of
    change with a row's right-hand side, negated); none otherwise."""
    duals = duals_of(answer.model, answer.result)
    return {} if duals is None else _by_constraint(answer, inverse_data, solver, duals.rows)


def _by_constraint(answer: _Answer, inverse_data: dict[str, Any], solver: SCIPY, values: list[float]) -> dict[Any, Any]:
    """Multipliers of the model's rows (duals, or a Farkas ray) by CVXPY
    constraint, negated as CVXPY's SCIPY interface negates linprog's marginals."""
    equalities, inequalities = answer.rows
    rows = [-value for value in by_array_row(answer.model, values, equalities + inequalities)]
    found = utilities.get_dual_values(np.array(rows[:equalities]), utilities.extract_dual_value,
                                      inverse_data[solver.EQ_CONSTR])  # fmt: skip
    found.update(utilities.get_dual_values(np.array(rows[equalities:]), utilities.extract_dual_value,
                                           inverse_data[solver.NEQ_CONSTR]))  # fmt: skip
    return found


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

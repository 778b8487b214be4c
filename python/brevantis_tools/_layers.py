"""What the modelling layers' adapters share: a model from arrays, and a checked solve.

scipy's ``milp``, CVXPY and Pyomo each hand a model over as arrays: an
objective, a sparse matrix of rows with a lower and an upper side, bounds
and the kind of each variable. :func:`model_of_arrays` makes a
:class:`~brevantis_tools.model.Model` of them in one place, so that a row
with two finite sides goes over the same way from every layer (its ``>=``
row, then its ``<=`` row, as the MPS reader hands a ranged row over), and a
NaN bound of a row is refused the same way too.

:func:`solve_for_layer` is the one way an adapter solves: it runs
:func:`brevantis_tools.solve.solve` with the options the adapter took
(:func:`brevantis_tools.options.translated`), whose every point is cleaned
once (:mod:`brevantis_tools.clean`: integers exact) and reported only once
it satisfies the model
(:func:`brevantis_tools.clean.violation`); a layer never sees a point that
breaks its model. Ctrl-C ends the solve, not the program: the result has
the status INTERRUPTED and the point found so far. Each adapter then maps
the :class:`Status` to its own vocabulary in a table of its own, keyed by
the status and whether it is proven (:func:`key`): a layer's word for a
proof (optimal, infeasible) goes to a proven answer only.

:func:`duals_of` gives a proven LP optimum its duals and reduced costs,
from :mod:`brevantis_tools.lp`; :func:`by_array_row` folds a model's rows
back onto the rows of the arrays :func:`model_of_arrays` made it of.
"""

from __future__ import annotations

import dataclasses
import math
from collections.abc import Mapping, Sequence
from typing import Any

from .errors import ModelError
from .model import Kind, Model, Row, Variable
from .result import Result, SolveInterrupted, Status

PROVABLE = (Status.OPTIMAL, Status.INFEASIBLE, Status.UNBOUNDED)
"""The statuses a solve may prove; a limit or Ctrl-C proves nothing."""


def key(result: Result) -> tuple[Status, bool]:
    """How a layer's status table looks a result up: its status, and whether it is proven."""
    return result.status, bool(result.proven) and result.status in PROVABLE


def keys() -> list[tuple[Status, bool]]:
    """Every key :func:`key` gives, in the order a table lists them."""
    # UNBOUNDED is never unproven: it needs a ray, which is its proof.
    return [(status, True) for status in PROVABLE] + [(status, False) for status in Status
                                                      if status != Status.UNBOUNDED]


@dataclasses.dataclass
class Columns:
    """A matrix by columns, as a scipy CSC array holds it, without making one:
    for a tiny model, making one costs as much as its whole solve."""

    shape: tuple[int, int]
    indptr: Any
    indices: Any
    data: Any
    format: str = "csc"


def model_of_arrays(
    objective: Sequence[float],
    matrix: Any,
    row_lower: Sequence[float],
    row_upper: Sequence[float],
    lower: Sequence[float],
    upper: Sequence[float],
    kinds: Sequence[Kind],
    *,
    sense: str = "MINIMIZE",
    constant: float = 0.0,
    name: str = "",
    variable_names: Sequence[str] | None = None,
    row_names: Sequence[str] | None = None,
) -> Model:
    """A model of ``row_lower <= matrix @ x <= row_upper``, ``lower <= x <= upper``.

    ``matrix`` is a scipy sparse matrix or array, or :class:`Columns`. A row with
    equal sides is an equality; one with two finite sides goes over as its
    ``>=`` row then its ``<=`` row; one with no finite side is left out.
    Rows are named ``r0``, ``r1``, ... by their index in ``matrix``; a NaN
    side raises :class:`~brevantis_tools.errors.ModelError` naming the row
    (as ``row_names`` names it, if given): no value satisfies it, and
    leaving that side out would answer another model.
    """
    terms_of_row = _terms_by_row(matrix)
    names = variable_names or [f"x{index}" for index in range(len(objective))]
    model = Model(name=name, sense=sense, objective_constant=float(constant))  # type: ignore[arg-type]
    model.variables = [
        Variable(names[index], kind, float(low), float(high), float(cost))
        for index, (cost, low, high, kind) in enumerate(zip(objective, lower, upper, kinds))
    ]
    for index, (low, high) in enumerate(zip(row_lower, row_upper)):
        low, high = float(low), float(high)
        terms = terms_of_row[index]
        row_name = _ROW_NAME.format(index)
        if math.isnan(low) or math.isnan(high):
            side = "lower" if math.isnan(low) else "upper"
            shown = row_name if row_names is None else f"{row_names[index]} (row {index})"
            raise ModelError(f"the {side} bound of row {shown} is NaN, which no value satisfies")
        if low == high:
            model.rows.append(Row(row_name, "EQUAL", low, terms))
            continue
        if low > -math.inf:
            model.rows.append(Row(row_name, "GREATER_EQUAL", low, terms))
        if high < math.inf:
            model.rows.append(Row(row_name, "LESS_EQUAL", high, list(terms)))
    return model


_ROW_NAME = "r{}"  # a model row's name says which array row it came from: by_array_row reads it


def by_array_row(model: Model, values: Sequence[float], count: int) -> list[float]:
    """``values``, one per row of ``model`` (made by :func:`model_of_arrays`
    of ``count`` rows), summed over each array row: a ranged row's two
    halves give one value, a row left out gives 0."""
    folded = [0.0] * count
    for row, value in zip(model.rows, values):
        folded[int(row.name[1:])] += value
    return folded


@dataclasses.dataclass(frozen=True)
class Duals:
    """A proven LP optimum's duals, one per model row, and reduced costs, one
    per variable, in the model's sense: ``reduced = c - A^T rows``, so that a
    row's dual is the objective's rate of change with its right-hand side."""

    rows: list[float]
    columns: list[float]


def duals_of(model: Model, result: Result, *, relax: bool = False) -> Duals | None:
    """The duals of ``result`` when it is a proven optimum of an LP (a model
    without integer variables, or any model with ``relax``); else None.

    The exact LP gives them (:func:`brevantis_tools.lp.solve_lp`): every
    optimal dual is complementary to every optimal point, so they fit the
    result's point whichever optimal vertex the solve reported.
    """
    lp = _lp_of(model, result, (Status.OPTIMAL, True), relax)
    return None if lp is None or lp.status != "optimal" else Duals(list(lp.duals), list(lp.reduced_costs))


def farkas_of(model: Model, result: Result) -> list[float] | None:
    """The exact LP's Farkas ray, one multiplier per model row, when
    ``result`` is proven infeasible and ``model`` has no integer variables;
    else None. See :class:`brevantis_tools.lp.LpResult` for what it proves."""
    lp = _lp_of(model, result, (Status.INFEASIBLE, True), False)
    return None if lp is None or lp.farkas is None else list(lp.farkas)


def _lp_of(model: Model, result: Result, wanted: tuple[Status, bool], relax: bool) -> Any:
    if key(result) != wanted:
        return None
    if not relax and any(variable.kind != "CONTINUOUS" for variable in model.variables):
        return None
    from .lp import solve_lp

    return solve_lp(model)


def _terms_by_row(matrix: Any) -> list[list[tuple[int, float]]]:
    """Each row's (column, coefficient) pairs, in column order."""
    rows: list[list[tuple[int, float]]] = [[] for _ in range(matrix.shape[0])]
    if matrix.format == "csc":
        # By hand: scipy's conversion to rows costs more than a tiny
        # model's whole solve, and scipy's milp and CVXPY hand over columns.
        indptr, indices, data = matrix.indptr.tolist(), matrix.indices.tolist(), matrix.data.tolist()
        for column in range(matrix.shape[1]):
            for at in range(indptr[column], indptr[column + 1]):
                rows[indices[at]].append((column, data[at]))
        return rows
    csr = matrix.tocsr()
    csr.sort_indices()
    indptr, indices, data = csr.indptr.tolist(), csr.indices.tolist(), csr.data.tolist()
    for row in range(matrix.shape[0]):
        rows[row] = list(zip(indices[indptr[row] : indptr[row + 1]], data[indptr[row] : indptr[row + 1]]))
    return rows


def solve_for_layer(
    model: Model, options: Mapping[str, Any], *, verbose: bool = False, keep_trace: bool = False
) -> Result:
    """Solves ``model`` with ``options`` (``solve()``'s names, checked); a
    point in the result satisfies it.

    The solve has cleaned the point (integers exact, rows within 1e-7) and
    computed the objective from it; a point that breaks the model is never
    in it. Ctrl-C gives the result so far, INTERRUPTED.
    """
    from .solve import solve

    try:
        return solve(model, verbose=verbose, keep_trace=keep_trace, **options)
    except SolveInterrupted as stopped:
        return stopped.result

"""scipy's ``milp``, solved by brevantis: change one import.

``from brevantis_tools import milp`` gives a function with the signature,
the inputs and the result of :func:`scipy.optimize.milp`; a script that
called scipy's keeps running::

    import numpy as np
    from scipy.optimize import Bounds, LinearConstraint
    from brevantis_tools import milp   # was: from scipy.optimize import milp

    rows = LinearConstraint([[-1, 1], [3, 2], [2, 3]], -np.inf, [1, 12, 12])
    res = milp(c=-np.array([0, 1]), integrality=np.ones(2), constraints=rows)
    if res.x is not None:
        print(res.x, res.fun)

scipy's own input checks run first (its ``_milp_iv``), so bad input raises
the ``ValueError`` scipy raises, with scipy's message; arrays already in the
form those checks make them skip them, for speed, with the same meaning.
Semi-continuous or semi-integer ``integrality`` (2 or 3) raises a
``ValueError`` too: brevantis has no variable for it. The ``scipy`` extra needs scipy 1.9 or later (the first with
``milp``) and keeps the scipy you have.

Reading the result
------------------
A solve proves its answer by default (see :mod:`brevantis_tools.solve`):
status 0 and ``success`` True only for an optimum proven within the gap,
2 and 3 only for infeasibility and unboundedness proven. :data:`STATUSES`
is the table, by the solve's status and whether it is proven:

.. list-table::
   :header-rows: 1

   * - what happened
     - ``status``
     - ``x`` and ``fun``
   * - an optimum, proven within the gap
     - 0, "Optimization terminated successfully.", ``success`` True
     - the point
   * - infeasibility proven
     - 2, "The problem is infeasible."
     - None
   * - unboundedness proven (a ray of the LP and an integral point)
     - 3, "The problem is unbounded."
     - None, as scipy's own
   * - the node limit, the time limit or Ctrl-C stopped the solve
     - 1, "Node limit reached.", "Time limit reached." or "Interrupted."
     - the best point found, None without one
   * - the search alone completed (``prove=False``), with a point or not
     - 4, "Other": the message says what it does not prove
     - the point, or None

A point is reported only once it satisfies the model (bounds, rows within
1e-6 relative, integers within 1e-6 of an integer); the values of integer
variables are exact integers, and ``fun`` is ``c @ x`` at them. Failing the
check, the status is 4 and the message says why there is no point.
``mip_dual_bound`` is the solve's bound on ``fun`` (below it: scipy
minimizes) and ``mip_gap`` is ``(fun - mip_dual_bound) / |fun|``, as scipy
reports them, whenever there is a point and a bound (0 where both meet,
infinity where ``fun`` is 0 and they do not), else None.
``mip_node_count`` is the nodes the solve processed when it tells them
(``disp=True`` for the search alone), else None. A row with a NaN bound
is a model error, as scipy's own ``milp`` answers it: status 2, no point,
and a message that names the row.

Ctrl-C during a solve in a child process (one with ``time_limit``,
``node_limit`` or ``portfolio``) ends the solve, not the program: the
status is 1 and the message "Interrupted.", with the best point found.

Options
-------
- ``disp``: True prints the search's trace on standard output;
- ``time_limit``: seconds; the solve runs in a child process that is
  stopped at the limit (see :mod:`brevantis_tools.solve`);
- ``node_limit``: stop once the search has processed this many nodes;
- ``portfolio``: True, or a number of members: also solve equivalent
  models and answer with the best checked point
  (:mod:`brevantis_tools.portfolio`);
- ``polish``: improve the point found (see :mod:`brevantis_tools.solve`);
- ``mip_rel_gap``: the relative gap at which an optimum counts as proven
  (scipy's name; 1e-6 by default);
- ``prove``: False answers with the search alone, as it ran before proofs.

Numbers may be numpy's (``np.int64(5)``), as scipy's own ``milp`` takes
them. ``relax``, which other layers take, is refused with
:class:`~brevantis_tools.errors.OptionError`: give ``integrality=0`` for
the relaxation. Any other option (scipy's ``presolve`` among them) is ignored with the ``RuntimeWarning`` scipy gives for an
option it does not know.
"""

from __future__ import annotations

import math
import warnings
from typing import Any

from ._extras import import_extra

import_extra("scipy", "scipy", "brevantis_tools.milp")
import numpy as np  # noqa: E402  (after the check that scipy is there)
from scipy.optimize import Bounds, LinearConstraint, OptimizeResult  # noqa: E402

from . import options as record  # noqa: E402
from ._layers import Columns, key, model_of_arrays, solve_for_layer  # noqa: E402
from .errors import ModelError  # noqa: E402
from .model import Kind  # noqa: E402
from .result import Result, Status  # noqa: E402

try:
    # scipy's own argument checks and messages, rather than a copy of them.
    from scipy.optimize._milp import _milp_iv
except ImportError as error:  # pragma: no cover - a scipy that moved them
    raise ImportError(f"brevantis_tools.milp needs scipy's milp (scipy 1.9 or later): {error}") from error

__all__ = ["milp", "STATUSES"]

STATUSES: dict[tuple[Status, bool], tuple[int, str]] = {
    (Status.OPTIMAL, True): (0, "Optimization terminated successfully."),
    (Status.INFEASIBLE, True): (2, "The problem is infeasible."),
    (Status.UNBOUNDED, True): (3, "The problem is unbounded."),
    (Status.OPTIMAL, False): (4, "Search completed with a point, not proven optimal."),
    (Status.INFEASIBLE, False): (4, "Search completed without a point, not proven infeasible."),
    (Status.ITERATION_LIMIT, False): (1, "Node limit reached."),
    (Status.TIME_LIMIT, False): (1, "Time limit reached."),
    (Status.INTERRUPTED, False): (1, "Interrupted."),
}
"""scipy's status code and message for each way a solve ends, by its
status and whether it is proven: 0, 2 and 3 only for a proof."""

# What the relaxation's integrality codes mean to brevantis.
_KINDS: tuple[Kind, Kind] = ("CONTINUOUS", "INTEGER")


def milp(
    c: Any,
    *,
    integrality: Any = None,
    bounds: Any = None,
    constraints: Any = None,
    options: dict[str, Any] | None = None,
) -> OptimizeResult:
    """Mixed-integer linear programming, as :func:`scipy.optimize.milp`, solved by brevantis.

    Minimizes ``c @ x`` such that ``b_l <= A @ x <= b_u``, ``l <= x <= u``
    and the variables ``integrality`` marks 1 are integers. The arguments
    are scipy's; see the module's documentation for the result, its
    statuses and the options.
    """
    settings, disp = _settings(options)
    arrays = _well_formed(c, integrality, bounds, constraints)
    if arrays is None:
        arrays = _milp_iv(c, integrality, bounds, constraints, None)[:9]
    c, integrality, lb, ub, indptr, indices, data, b_l, b_u = arrays
    if integrality.max(initial=0) > 1:
        raise ValueError(
            "`integrality` may contain only 0 (continuous) and 1 (integer) here: brevantis "
            "has no semi-continuous (2) or semi-integer (3) variables."
        )
    matrix = Columns((b_l.size, c.size), indptr, indices, data)
    kinds = [_KINDS[code] for code in integrality.tolist()]
    try:
        model = model_of_arrays(c.tolist(), matrix, b_l.tolist(), b_u.tolist(), lb.tolist(), ub.tolist(), kinds)
    except ModelError as error:
        # scipy's own milp answers a NaN bound with status 2, "Model error".
        return OptimizeResult(x=None, fun=None, status=2, success=False, message=f"Model error: {error}.",
                              mip_node_count=None, mip_dual_bound=None, mip_gap=None)  # fmt: skip
    result = solve_for_layer(model, settings, verbose=disp, keep_trace=disp)
    return _result(result, counted=disp)


def _well_formed(c: Any, integrality: Any, bounds: Any, constraints: Any) -> tuple[Any, ...] | None:
    """What ``_milp_iv`` makes of inputs that already are the arrays it makes; None for any other input.

    scipy's checks cost a tiny model as much as its whole solve, most of it
    a CSC copy of a dense matrix and broadcasts of arrays already in shape.
    This takes only what scipy takes, with scipy's meaning: ``c`` a 1-D
    ndarray of finite reals; ``integrality`` None or an ndarray of one value
    or one per variable, cast to uint8 as scipy casts it; ``bounds`` None or
    a ``Bounds`` of real arrays of that shape; ``constraints`` None or one
    ``LinearConstraint`` over a dense float64 matrix, as its constructor
    leaves it. Anything else, and anything scipy would refuse, goes through
    ``_milp_iv``, so its errors stay scipy's.
    """
    if type(c) is not np.ndarray or c.ndim != 1 or c.size == 0 or c.dtype.kind not in "fiu":
        return None
    n = c.size
    c = c.astype(np.float64)
    if not np.isfinite(c).all():  # scipy's error
        return None
    if integrality is None:
        integrality = np.zeros(n, np.uint8)
    else:
        integrality = _per_variable(integrality, n, np.uint8)
        if integrality is None or integrality.max() > 3:
            return None
    if bounds is None:
        lb, ub = np.zeros(n), np.full(n, np.inf)
    elif isinstance(bounds, Bounds):
        lb, ub = _per_variable(bounds.lb, n, np.float64), _per_variable(bounds.ub, n, np.float64)
        if lb is None or ub is None:
            return None
    else:
        return None
    if constraints is None:
        no_rows = np.zeros(0)
        return c, integrality, lb, ub, np.zeros(n + 1, np.int32), np.zeros(0, np.int32), no_rows, no_rows, no_rows
    if not isinstance(constraints, LinearConstraint):
        return None
    A, b_l, b_u = constraints.A, constraints.lb, constraints.ub
    if type(A) is not np.ndarray or A.ndim != 2 or A.dtype != np.float64 or A.shape[1] != n:
        return None
    for side in (b_l, b_u):
        if type(side) is not np.ndarray or side.shape != A.shape[:1] or side.dtype.kind not in "fiu":
            return None
    # The nonzeros by columns, as csc_array(A) keeps them (NaN kept, zeros
    # dropped). Array methods rather than np.* functions: their Python
    # wrappers cost a tiny model a tenth of its solve.
    columns, rows = A.T.nonzero()
    indptr = np.zeros(n + 1, np.int32)
    np.bincount(columns, minlength=n).cumsum(out=indptr[1:])
    return c, integrality, lb, ub, indptr, rows, A.T[columns, rows], b_l.astype(np.float64), b_u.astype(np.float64)


def _per_variable(values: Any, n: int, dtype: type) -> Any:
    """``np.broadcast_to(values, (n,)).astype(dtype)`` for a real ndarray of
    one value or of ``n``, as ``_milp_iv`` makes it; None for anything else."""
    if type(values) is not np.ndarray or values.dtype.kind not in "fiub" or values.shape not in ((n,), (1,)):
        return None
    return values.astype(dtype) if values.shape == (n,) else values.astype(dtype).repeat(n)


def _settings(options: dict[str, Any] | None) -> tuple[dict[str, Any], bool]:
    """The options for solve(), checked, and ``disp``."""
    given = dict(options or {})
    disp = bool(given.pop("disp", False))
    record.refuse_elsewhere("scipy", given)
    known = record.names("scipy")
    unknown = set(given).difference(known)
    if unknown:
        # scipy's warning for an option it does not know, word for word but
        # the end: these go nowhere.
        warnings.warn(
            f"Unrecognized options detected: {unknown}. These will be ignored.", RuntimeWarning, stacklevel=3
        )
    return record.translated("scipy", {name: value for name, value in given.items() if name in known}), disp


def _result(result: Result, *, counted: bool) -> OptimizeResult:
    """The result in scipy's terms; ``counted``: the trace was kept, so the search's nodes are known."""
    status, message = STATUSES[key(result)]
    if result.values is None:
        if status == 1:  # a limit stopped the search: it stays the reason
            message += " No point was found" + (f" ({result.note})." if result.note else ".")
        elif result.note is not None and status == 4:
            status, message = 4, f"No point: {result.note}."
    # scipy's unbounded answer has no point, as HiGHS gives none.
    point = result.values is not None and status != 3
    bound = result.bound if point and result.bound is not None else None
    return OptimizeResult(
        x=np.array(result.values) if point else None,
        fun=result.objective if point else None,
        status=status,
        success=status == 0,
        message=message,
        mip_node_count=result.nodes if point and (counted or result.proven) else None,
        mip_dual_bound=bound,
        mip_gap=None if bound is None else _gap(result.objective, bound),  # type: ignore[arg-type]
    )


def _gap(objective: float, bound: float) -> float:
    """scipy's ``mip_gap``: the distance to the bound over the objective."""
    if objective == bound:
        return 0.0
    return abs(objective - bound) / abs(objective) if objective != 0 else math.inf

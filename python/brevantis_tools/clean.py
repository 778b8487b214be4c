"""Every point a tool reports, checked and cleaned once, here.

A tool may hold a point that did not come straight from the search, which
checks its own rows as it goes: read back from a trace (six significant
digits), mapped back from a reformulated model, or handed in as a warm
start. Every such point passes through :func:`violation` first, the check
against the model and its numeric rules (:data:`TOLERANCE`, :func:`slack`,
a binary's bounds, integers as the search takes them); a point that breaks
its model is never reported as found.

The search accepts a row that holds within 1e-6 and an integer value within
1e-6 of an integer, so its points carry drift: a binary at 0.9999990, an
objective of 5.9999990 where 6 is meant. Before any tool reports a point,
:func:`clean` snaps each integer value to the exact integer and moves the
continuous values so that every row holds within :data:`CLEAN` (1e-7
relative, the feasibility tolerance HiGHS and CBC use by default):

1. With the integers fixed the rows are linear in the continuous values, so
   those are projected, by the least change, onto the rows the point meets
   with equality (equations, and inequalities it holds within the check's
   tolerance or breaks): a few rounds, since a variable the projection
   pushes past a bound is held there for the next one.
2. When that does not reach :data:`CLEAN`, the continuous values are placed
   again by one relaxation with the integers fixed (no search), and that
   point projected in turn; it replaces the first only if its objective is
   no worse.
3. Only a point that holds the check (:func:`violation`) once its integers
   are snapped is cleaned at all: cleaning removes drift, it does not
   repair a point that breaks the model, which is not reported. The
   cleaned point is checked again; one that holds within the check's
   tolerance but not :data:`CLEAN` is still reported, with its largest
   residual.

The check and the cleaning live in one module since each step of the
cleaning is the check's rules applied again; :mod:`brevantis_tools.check`
names the check's part for those who import it from there.
"""

from __future__ import annotations

import math
from dataclasses import dataclass, replace

from .answer import search
from .model import Model

TOLERANCE = 1e-6
"""Bounds and rows hold within this times ``max(1, |b|)``, b the bound or
right-hand side; integer values lie within this of an integer. The search's own
tolerance, made relative so that a row over large numbers is not judged by
the last digits of a sum."""


def slack(bound: float, tolerance: float = TOLERANCE) -> float:
    """How far past ``bound`` (a variable's bound or a row's right-hand side)
    a value may lie and still hold: ``tolerance`` relative to the bound."""
    return tolerance * max(1.0, abs(bound))


def search_bounds(kind: str, lower: float, upper: float) -> tuple[float, float]:
    """The bounds the search keeps a variable of ``kind`` within: a BINARY
    one's within 0..1 as well, whatever bounds it was given."""
    if kind == "BINARY":
        return max(lower, 0.0), min(upper, 1.0)
    return lower, upper


def is_integral(value: float, tolerance: float = TOLERANCE) -> bool:
    """Whether ``value`` is an integer as the search takes it: within ``tolerance`` of one."""
    return abs(value - round(value)) <= tolerance


def floor_integral(value: float, tolerance: float = TOLERANCE) -> int:
    """The greatest integer at most ``value``, a value within ``tolerance``
    below an integer counting as that integer."""
    return math.floor(value + tolerance)


def ceil_integral(value: float, tolerance: float = TOLERANCE) -> int:
    """The least integer at least ``value``, a value within ``tolerance``
    above an integer counting as that integer."""
    return math.ceil(value - tolerance)


def snapped(kind: str, value: float) -> float:
    """An integer or binary variable's value as the exact integer it stands
    for; a continuous one's as it is."""
    return value if kind == "CONTINUOUS" else float(round(value))


def violation(
    model: Model, values: list[float], *, integral: bool = True, tolerance: float = TOLERANCE
) -> str | None:
    """The first way ``values`` breaks ``model``, in words; None when it satisfies it.

    One finite value per variable; each within its bounds, BINARY ones
    within 0..1 as well (as in the search); with ``integral``, INTEGER and
    BINARY values within ``tolerance`` of an integer; each row within
    ``tolerance`` relative to its right-hand side.
    """
    if len(values) != len(model.variables):
        return f"{len(values)} values for {len(model.variables)} variables"
    for variable, value in zip(model.variables, values):
        lower, upper = variable.lower, variable.upper
        if integral:
            lower, upper = search_bounds(variable.kind, lower, upper)
        if not math.isfinite(value):
            return f"variable {variable.name!r} has no finite value ({value!r})"
        if value < lower - slack(lower, tolerance) or value > upper + slack(upper, tolerance):
            return f"variable {variable.name!r} = {value!r} lies outside [{lower!r}, {upper!r}]"
        if integral and variable.kind != "CONTINUOUS" and not is_integral(value, tolerance):
            return f"{variable.kind.lower()} variable {variable.name!r} = {value!r} is not integral"
    for row in model.rows:
        # A later pair for the same variable wins, as in the module.
        terms = dict(row.coefficients)
        stray = next((index for index in terms if not 0 <= index < len(values)), None)
        if stray is not None:
            return f"row {row.name!r} names variable {stray}, which the model does not have"
        activity = math.fsum(coefficient * values[index] for index, coefficient in terms.items())
        allowed = slack(row.rhs, tolerance)
        if row.sense == "LESS_EQUAL":
            holds = activity <= row.rhs + allowed
        elif row.sense == "GREATER_EQUAL":
            holds = activity >= row.rhs - allowed
        else:
            holds = abs(activity - row.rhs) <= allowed
        if not holds:
            sign = {"LESS_EQUAL": "<=", "GREATER_EQUAL": ">=", "EQUAL": "=="}[row.sense]
            return f"row {row.name!r}: {activity!r} {sign} {row.rhs!r} does not hold"
    return None


CLEAN = 1e-7
"""Rows and bounds of a reported point hold within this times ``max(1, |b|)``
whenever cleaning can bring them there."""
# The projection solves a dense system over the rows it meets; beyond this
# many rows it would cost more than the solve, and the relaxation places
# the point instead.
_PROJECTED_ROWS = 300
_ROUNDS = 3


@dataclass
class Cleaned:
    """A cleaned point (None: it breaks the model, and ``why``), its largest
    relative residual over bounds and rows when that is above :data:`CLEAN`
    (else None), and its objective, computed from its values once here, the
    constant included (NaN without a point): what every tool reports as
    the point's objective."""

    values: list[float] | None
    residual: float | None
    why: str | None = None
    objective: float = math.nan


def clean(model: Model, values: list[float], *, integral: bool = True, place_again: bool = False) -> Cleaned:
    """``values`` snapped and cleaned as the module's docstring says, then checked.

    With ``place_again``, a point whose continuous values break a row once
    its integers are snapped has them projected onto its rows (or placed
    again by one relaxation with the integers fixed, then projected), and
    is reported only if that point holds: for a
    point mapped back from a reformulation, whose rows held within the
    tolerance of the reformulated model's right-hand sides, not always
    within that of the model given."""
    if len(values) != len(model.variables) or not all(math.isfinite(v) for v in values):
        return Cleaned(None, None, violation(model, list(values), integral=integral))
    model = _as_searched(model)
    point = _snapped(model, values, integral)
    worst = residual(model, point, integral=integral)
    if worst <= CLEAN:
        objective = model.objective_at(point)
        if math.isfinite(objective):
            # Within CLEAN on the check's own scale, with integers snapped: the
            # check holds, and one pass over the rows is all a clean point costs.
            return Cleaned(point, None, objective=objective)
    broken = _broken(model, point, integral)
    movable = _movable(model, integral)
    if broken is not None and place_again and integral and movable:
        projected = _project(model, point, movable, integral)
        if _broken(model, projected, integral) is None:
            point, broken = projected, None
    if broken is not None and place_again and integral and movable:
        placed = _placed_again(model, point, movable, integral)
        if placed is not None and _broken(model, placed, integral) is None:
            point, broken = placed, None
    if broken is not None:
        return Cleaned(None, None, broken)
    worst = residual(model, point, integral=integral)
    if worst > CLEAN:
        cleaner, cleaner_worst = _cleaner(model, point, worst, integral)
        if violation(model, cleaner, integral=integral) is None:
            point, worst = cleaner, cleaner_worst
    return Cleaned(point, worst if worst > CLEAN else None, objective=model.objective_at(point))


def better(sense: str, objective: float, than: float) -> bool:
    """Whether ``objective`` is better than ``than`` for a model of ``sense``
    by more than the check's tolerance relative to ``than``
    (:func:`slack`): the one rule for "a better
    point", so that the drift cleaning removes never counts as one."""
    step = slack(than)
    return objective > than + step if sense == "MAXIMIZE" else objective < than - step


def _broken(model: Model, point: list[float], integral: bool) -> str | None:
    broken = violation(model, point, integral=integral)
    if broken is None and not math.isfinite(model.objective_at(point)):
        broken = "the objective is not finite there"
    return broken


def _as_searched(model: Model) -> Model:
    """The model as the module reads it: a pair that names no variable counts
    for nothing there, so the check leaves it out too."""
    count = len(model.variables)
    if all(0 <= k < count for row in model.rows for k, _ in row.coefficients):
        return model
    rows = [replace(r, coefficients=[(k, a) for k, a in r.coefficients if 0 <= k < count]) for r in model.rows]
    return replace(model, rows=rows)


def residual(model: Model, values: list[float], *, integral: bool = True) -> float:
    """The point's largest excess over a bound or a row, relative to ``max(1, |b|)``."""
    worst = 0.0
    for variable, value in zip(model.variables, values):
        lower, upper = _bounds(variable, integral)
        worst = max(worst, (lower - value) / max(1.0, abs(lower)), (value - upper) / max(1.0, abs(upper)))
    for row in model.rows:
        activity = math.fsum(a * values[k] for k, a in dict(row.coefficients).items() if 0 <= k < len(values))
        if not math.isfinite(activity):  # max() would pass a NaN over
            return math.inf
        worst = max(worst, _excess(row.sense, activity, row.rhs) / max(1.0, abs(row.rhs)))
    return worst


def _bounds(variable, integral: bool) -> tuple[float, float]:
    if integral:
        return search_bounds(variable.kind, variable.lower, variable.upper)
    return variable.lower, variable.upper


def _excess(sense: str, activity: float, rhs: float) -> float:
    if sense == "LESS_EQUAL":
        return max(0.0, activity - rhs)
    if sense == "GREATER_EQUAL":
        return max(0.0, rhs - activity)
    return abs(activity - rhs)


def _snapped(model: Model, values: list[float], integral: bool) -> list[float]:
    """Integers rounded to the integer, continuous values clamped into their bounds."""
    point = []
    for variable, value in zip(model.variables, values):
        if integral and variable.kind != "CONTINUOUS":
            point.append(snapped(variable.kind, value))
        else:
            lower, upper = _bounds(variable, integral)
            point.append(min(max(value, lower), upper))
    return point


def _movable(model: Model, integral: bool) -> list[int]:
    return [
        k
        for k, v in enumerate(model.variables)
        if (not integral or v.kind == "CONTINUOUS") and v.lower < v.upper
    ]


def _cleaner(model: Model, point: list[float], worst: float, integral: bool) -> tuple[list[float], float]:
    movable = _movable(model, integral)
    if not movable:
        return point, worst
    projected = _project(model, point, movable, integral)
    projected_worst = residual(model, projected, integral=integral)
    if projected_worst < worst:
        point, worst = projected, projected_worst
    if worst <= CLEAN or not integral:
        return point, worst
    placed = _placed_again(model, point, movable, integral)
    if placed is None:
        return point, worst
    placed_worst = residual(model, placed, integral=integral)
    no_worse = not better(model.sense, model.objective_at(point), model.objective_at(placed))
    if placed_worst < worst and no_worse:
        return placed, placed_worst
    return point, worst


def _placed_again(model: Model, point: list[float], movable: list[int], integral: bool) -> list[float] | None:
    """The continuous values placed by one relaxation with the point's
    integers fixed, then projected; None when the relaxation finds none."""
    fixed = {k: point[k] for k, v in enumerate(model.variables) if v.kind != "CONTINUOUS"}
    placed = solve_fixed(model, fixed)
    if placed is None:
        return None
    for k, value in fixed.items():
        placed[k] = value
    return _project(model, _snapped(model, placed, integral), movable, integral)


def _project(model: Model, point: list[float], movable: list[int], integral: bool) -> list[float]:
    """The least change of the ``movable`` values that meets each row the point
    meets with equality (or breaks), a variable pushed past a bound held there."""
    values = list(point)
    free = set(movable)
    for _ in range(_ROUNDS):
        system = []
        for row in model.rows:
            terms = {k: a for k, a in dict(row.coefficients).items() if 0 <= k < len(values) and a != 0.0}
            activity = math.fsum(a * values[k] for k, a in terms.items())
            gap = activity - row.rhs
            near = slack(row.rhs)
            if row.sense == "LESS_EQUAL" and gap < -near or row.sense == "GREATER_EQUAL" and gap > near:
                continue  # slack enough: the small change leaves it holding
            moving = {k: a for k, a in terms.items() if k in free}
            if moving:
                system.append((moving, -gap))
        if not system or len(system) > _PROJECTED_ROWS:
            break
        change = _least_change(system)
        clamped = False
        for k, delta in change.items():
            lower, upper = _bounds(model.variables[k], integral)
            value = values[k] + delta
            if value < lower or value > upper:
                value = min(max(value, lower), upper)
                free.discard(k)
                clamped = True
            values[k] = value
        if not clamped:
            break
    return values


def _least_change(system: list[tuple[dict[int, float], float]]) -> dict[int, float]:
    """The least-norm d with sum a_k d_k = r for each (a, r) of ``system``:
    d = M^T y with (M M^T) y = r, rows that depend on others left out.

    Written here, not taken from numpy: the package has no run-time
    dependency, and the systems are a few rows of a few terms."""
    size = len(system)
    gram = [[0.0] * size for _ in range(size)]
    for i, (row_i, _) in enumerate(system):
        for j in range(i, size):
            row_j = system[j][0]
            small, large = (row_i, row_j) if len(row_i) <= len(row_j) else (row_j, row_i)
            dot = math.fsum(a * large[k] for k, a in small.items() if k in large)
            gram[i][j] = gram[j][i] = dot
    rhs = [r for _, r in system]
    y = _solve_symmetric(gram, rhs)
    change: dict[int, float] = {}
    for (row, _), weight in zip(system, y):
        if weight:
            for k, a in row.items():
                change[k] = change.get(k, 0.0) + a * weight
    return change


def _solve_symmetric(matrix: list[list[float]], rhs: list[float]) -> list[float]:
    """Gaussian elimination with partial pivoting; a row with no pivot left
    (it depends on the others) gets weight 0."""
    size = len(rhs)
    a = [row[:] + [rhs[i]] for i, row in enumerate(matrix)]
    scale = max((abs(x) for row in matrix for x in row), default=1.0) or 1.0
    pivots: list[tuple[int, int]] = []
    used = [False] * size
    for column in range(size):
        best, best_row = 0.0, -1
        for r in range(size):
            if not used[r] and abs(a[r][column]) > best:
                best, best_row = abs(a[r][column]), r
        if best <= 1e-12 * scale:
            continue
        used[best_row] = True
        pivots.append((best_row, column))
        pivot = a[best_row]
        for r in range(size):
            if r != best_row and a[r][column] != 0.0:
                factor = a[r][column] / pivot[column]
                row = a[r]
                for c in range(column, size + 1):
                    row[c] -= factor * pivot[c]
    y = [0.0] * size
    for r, column in pivots:
        y[column] = a[r][size] / a[r][column]
    return y


def solve_fixed(
    model: Model, fixed: dict[int, float], ranges: dict[int, tuple[float, float]] | None = None
) -> list[float] | None:
    """The relaxation's point with the given variables fixed or held within a
    range (every variable continuous, one relaxation, no search); None when
    it finds none."""
    bounds = {index: (value, value) for index, value in fixed.items()} | (ranges or {})
    variables = [
        replace(variable, lower=bounds[index][0], upper=bounds[index][1]) if index in bounds else variable
        for index, variable in enumerate(model.variables)
    ]
    trial = Model(model.name, model.sense, variables, model.rows, model.objective_constant)
    answer = search(trial.to_problem(relax=True))
    return answer.values if answer.has_point else None

"""Equivalent models for the same search, each with the way back to the model given.

The module's relaxation places each variable at the bound that favours the
objective (an infinite bound stands in as 100) and repairs violated rows in
a few sweeps over the row list in its order. So the box the repair clamps
into, the number of sweeps a pass makes and the order of the variables
decide where it lands, and a model written another way but with the same
feasible set and objective can reach a point the model as given does not.

A reformulation is a pair of maps: :func:`reformulate` (or one step, such
as :func:`implied_bounds`) takes a :class:`~brevantis_tools.model.Model` to
an equivalent one, and the :class:`Reformed` it returns carries ``back``,
which maps a point of the new model to a point of the model given, and
``ahead``, the inverse, which takes a point of the model given to the new
one. Steps compose into a chain. Nothing here trusts its own arithmetic:
:mod:`brevantis_tools.portfolio` checks every point mapped back against the
model given before it reports it.

The steps:

- ``bounds``: bounds the rows imply, repeated over the rows up to
  ``rounds`` times; rounded outward for integer variables, never cutting a
  feasible point off. It replaces the stand-in 100 of an infinite bound and
  shrinks the box.
- ``rows``: the row list repeated ``times`` times: the same feasible set,
  but each repair pass sweeps the rows that many times.
- ``complement``: a seeded half of the variables turned around, so that
  the bound the repair starts from changes: x' = l + u - x, or x' = -x with
  one finite bound (a BINARY one with bounds 0..1 becomes 1 - x).
- ``permute``: a seeded order of the variables.
- ``fixed``: fixed variables removed, their values moved into the
  right-hand sides.
- ``singletons``: rows of one variable made bounds.
- ``parallel``: rows that are multiples of each other merged.
- ``pairs``: bounds that pairs of short rows imply together.
- ``substitute``: continuous variables substituted out of short equations
  (and out of any equation that is their only row).
- ``probe``: each binary fixed at 0 and at 1, the bounds that follow
  either way kept.

:data:`PRESOLVE` chains them, with implied bounds iterated between.
"""

from __future__ import annotations

import dataclasses
import functools
import math
import random
from collections.abc import Callable, Sequence
from dataclasses import dataclass
from typing import cast

from .clean import ceil_integral, floor_integral, search_bounds, slack
from .clock import Deadline
from .errors import Error, OptionError
from .model import Model, Row, RowSense, Variable

Point = list[float]
"""One value per variable, in a model's order."""
Step = tuple[str, int]
"""A step of a chain as plain data: its name and its one number (rounds,
times or seed), so that a member of a portfolio can be named, compared
and sent anywhere."""

# Implied bounds beyond this are no use to the repair and only lose digits.
_HUGE = 1e9


@dataclass
class Reformed:
    """An equivalent model and the maps between its points and the given model's."""

    model: Model
    back: Callable[[Point], Point]
    ahead: Callable[[Point], Point]
    name: str


def _identity(values: Point) -> Point:
    return list(values)


def _copy(model: Model, variables: list[Variable], rows: list[Row], constant: float | None = None) -> Model:
    return Model(
        model.name,
        model.sense,
        variables,
        rows,
        model.objective_constant if constant is None else constant,
    )


def _coefficients(row: Row, count: int) -> dict[int, float]:
    """The row's coefficients as the module keeps them: the last pair for a
    variable wins; a pair of no variable counts for nothing."""
    return {index: value for index, value in dict(row.coefficients).items() if 0 <= index < count}


def effective_bounds(variable: Variable) -> tuple[float, float]:
    """The bounds the search keeps a variable within: BINARY ones within 0..1,
    integer ones rounded inward to integers."""
    lower, upper = search_bounds(variable.kind, variable.lower, variable.upper)
    if variable.kind != "CONTINUOUS":
        if math.isfinite(lower):
            lower = ceil_integral(lower)
        if math.isfinite(upper):
            upper = floor_integral(upper)
    return float(lower), float(upper)


NONZEROS_REPEATED = 200_000
"""Rows are repeated at most as many times as keeps the copies within this
many non-zeros (and at least once): each copy costs every node a sweep, and
building and sending the model costs time of its own; a repetition asked
for beyond that would hold memory without bound."""


class OutOfTime(Error):
    """The deadline given to :func:`reformulate` passed before the chain was built."""


def repeat_times(model: Model, times: int) -> int:
    """How many times :func:`repeat_rows` lists the rows when asked ``times``:
    at most :data:`NONZEROS_REPEATED` non-zeros in all, at least once."""
    nonzeros = sum(len(row.coefficients) for row in model.rows)
    return max(1, min(times, NONZEROS_REPEATED // max(1, nonzeros)))


def _check_time(deadline: Deadline | None) -> None:
    if deadline is not None and deadline.expired():
        raise OutOfTime("the time limit ran out while the reformulation was built")


def implied_bounds(model: Model, rounds: int = 1, *, deadline: Deadline | None = None) -> Reformed:
    """The model with the bounds its rows imply, over at most ``rounds`` sweeps of the rows.

    A row's activity range over the current box gives each of its variables
    a bound; an integer variable's is rounded outward to an integer (within
    1e-6 of one counts as it), and every bound is loosened by a few units of
    the arithmetic's error, so that no point of the model is cut off. A bound
    that would cross the other one (an infeasible model, or rounding) is not
    taken. The same points on both sides: ``back`` and ``ahead`` are the
    identity. ``deadline`` stops it between sweeps (:class:`OutOfTime`).
    """
    box = _Box(model)
    rows = [(_coefficients(row, len(model.variables)), row.sense, row.rhs) for row in model.rows]
    for _ in range(rounds):
        _check_time(deadline)
        changed = False
        for coefficients, sense, rhs in rows:
            changed |= box.from_row(coefficients, sense, rhs)
        if not changed:
            break
    name = "implied bounds" if rounds == 1 else f"implied bounds ({rounds} sweeps)"
    return Reformed(box.model(model), _identity, _identity, name)


class _Box:
    """The bounds the search keeps each variable within, as rows tighten them:
    each bound rounded outward for an integer variable and loosened by a few
    units of the sums' error, never crossing the other."""

    def __init__(self, model: Model) -> None:
        self.lower, self.upper = [], []
        for variable in model.variables:
            low, high = effective_bounds(variable)
            self.lower.append(low)
            self.upper.append(high)
        self.integer = [variable.kind != "CONTINUOUS" for variable in model.variables]

    def tighten(self, index: int, value: float, is_upper: bool, scale: float) -> bool:
        lower, upper = self.lower, self.upper
        if not math.isfinite(value) or abs(value) > _HUGE:
            return False
        error = 1e-9 * scale  # the error of the sums that gave the value
        if is_upper:
            value += error
            if self.integer[index]:
                value = float(floor_integral(value))
            if value >= upper[index] - 1e-9 * max(1.0, abs(upper[index])) or value < lower[index]:
                return False
            upper[index] = value
        else:
            value -= error
            if self.integer[index]:
                value = float(ceil_integral(value))
            if value <= lower[index] + 1e-9 * max(1.0, abs(lower[index])) or value > upper[index]:
                return False
            lower[index] = value
        return True

    def from_row(self, coefficients: dict[int, float], sense: str, rhs: float) -> bool:
        changed = False
        if sense in ("LESS_EQUAL", "EQUAL"):
            changed |= _from_row(coefficients, rhs, self.lower, self.upper, self.tighten, at_most=True)
        if sense in ("GREATER_EQUAL", "EQUAL"):
            changed |= _from_row(coefficients, rhs, self.lower, self.upper, self.tighten, at_most=False)
        return changed

    def copy(self) -> _Box:
        box = object.__new__(_Box)
        box.lower, box.upper, box.integer = list(self.lower), list(self.upper), self.integer
        return box

    def can_hold(self, coefficients: dict[int, float], sense: str, rhs: float) -> bool:
        """False only when no point of the box meets the row, by more than the
        check's tolerance and the sums' error."""
        low = high = 0.0
        magnitude = abs(rhs)
        for k, a in coefficients.items():
            ends = (a * self.lower[k], a * self.upper[k])
            low, high = low + min(ends), high + max(ends)
            magnitude += max(abs(e) for e in ends if math.isfinite(e)) if any(map(math.isfinite, ends)) else 0.0
        room = slack(rhs) + 1e-9 * magnitude
        if sense in ("LESS_EQUAL", "EQUAL") and low > rhs + room:
            return False
        return not (sense in ("GREATER_EQUAL", "EQUAL") and high < rhs - room)

    def model(self, model: Model, rows: list[Row] | None = None) -> Model:
        """The model with these bounds (and ``rows``, else its own)."""
        variables = [
            Variable(v.name, v.kind, self.lower[k], self.upper[k], v.objective) for k, v in enumerate(model.variables)
        ]
        if rows is None:
            rows = [Row(r.name, r.sense, r.rhs, list(r.coefficients)) for r in model.rows]
        return _copy(model, variables, rows)


def _from_row(
    coefficients: dict[int, float],
    rhs: float,
    lower: list[float],
    upper: list[float],
    tighten: Callable[[int, float, bool, float], bool],
    *,
    at_most: bool,
) -> bool:
    """Bounds from sum a x <= rhs (``at_most``) or sum a x >= rhs.

    For <= the least activity of the others bounds each variable; for >= the
    greatest. Infinite contributions are counted rather than summed, so that
    the one variable carrying the only infinite one still gets its bound.
    """
    finite = 0.0
    magnitude = abs(rhs)
    infinite = 0
    infinite_at = -1
    contributions = {}
    for index, a in coefficients.items():
        if a == 0.0:
            continue
        # The least (<=) or greatest (>=) term a x over the box.
        low_end = (a > 0) == at_most
        term = a * (lower[index] if low_end else upper[index])
        contributions[index] = term
        if math.isfinite(term):
            finite += term
            magnitude += abs(term)
        else:
            infinite += 1
            infinite_at = index
    if infinite > 1:
        return False
    changed = False
    for index, term in contributions.items():
        if infinite == 1 and index != infinite_at:
            continue
        rest = finite - term if math.isfinite(term) else finite
        a = coefficients[index]
        value = (rhs - rest) / a
        # a x <= rhs - rest: an upper bound when a > 0; >= reverses it.
        is_upper = (a > 0) == at_most
        changed |= tighten(index, value, is_upper, magnitude / abs(a))
    return changed


def repeat_rows(model: Model, times: int) -> Reformed:
    """The model with its row list repeated ``times`` times, in order (fewer
    on a large model: :func:`repeat_times`): the same feasible set, swept
    that many times in each repair pass."""
    times = repeat_times(model, times)
    rows = [Row(r.name, r.sense, r.rhs, list(r.coefficients)) for _ in range(times) for r in model.rows]
    variables = [Variable(**vars(v)) for v in model.variables]
    return Reformed(_copy(model, variables, rows), _identity, _identity, f"rows x{times}")


def complement(model: Model, seed: int, share: float = 0.5) -> Reformed:
    """The model with a seeded ``share`` of its variables turned around.

    x' = l + u - x keeps the box [l, u] (BINARY: 1 - x over 0..1); with one
    finite bound x' = -x mirrors it; a free variable stays. Each row's and the
    objective's coefficient changes sign and the shift goes to the right-hand
    side and the objective's constant. Both maps are x = shift - x'.
    """
    count = len(model.variables)
    chosen = set(random.Random(seed).sample(range(count), round(share * count)))
    shift: dict[int, float] = {}
    variables = []
    constant = model.objective_constant
    for k, variable in enumerate(model.variables):
        lower, upper = effective_bounds(variable) if variable.kind != "CONTINUOUS" else (variable.lower, variable.upper)
        if k not in chosen or (math.isinf(lower) and math.isinf(upper)):
            variables.append(Variable(**vars(variable)))
            continue
        if math.isfinite(lower) and math.isfinite(upper):
            shift[k] = lower + upper
            new_lower, new_upper = lower, upper
        else:
            shift[k] = 0.0
            new_lower, new_upper = -upper, -lower
        constant += variable.objective * shift[k]
        variables.append(Variable(variable.name, variable.kind, new_lower, new_upper, -variable.objective))
    rows = []
    for row in model.rows:
        coefficients = _coefficients(row, count)
        rhs = row.rhs - math.fsum(a * shift[k] for k, a in coefficients.items() if k in shift)
        rows.append(
            Row(row.name, row.sense, rhs, [(k, -a if k in shift else a) for k, a in coefficients.items()])
        )

    def turn(values: Point) -> Point:
        return [shift[k] - v if k in shift else v for k, v in enumerate(values)]

    return Reformed(_copy(model, variables, rows, constant), turn, turn, f"complement seed {seed}")


def permute(model: Model, seed: int) -> Reformed:
    """The model's variables in a seeded order; rows keep theirs."""
    count = len(model.variables)
    order = list(range(count))
    random.Random(seed).shuffle(order)  # new variable k is old variable order[k]
    position = {old: new for new, old in enumerate(order)}
    variables = [Variable(**vars(model.variables[old])) for old in order]
    rows = [
        Row(r.name, r.sense, r.rhs, [(position[k], a) for k, a in _coefficients(r, count).items()])
        for r in model.rows
    ]

    def back(values: Point) -> Point:
        original = [0.0] * count
        for new, old in enumerate(order):
            original[old] = values[new]
        return original

    def ahead(values: Point) -> Point:
        return [values[old] for old in order]

    return Reformed(_copy(model, variables, rows), back, ahead, f"permute seed {seed}")


def singleton_rows(model: Model, _: int = 0) -> Reformed:
    """Each row of one variable made a bound on it and dropped: a x <= b is
    x <= b / a for a > 0 and x >= b / a for a < 0 (the sense turns with the
    sign), rounded inward for an integer variable (within 1e-6 of an integer
    counts as it). A row whose bound would cross the other bound stays, so
    an infeasible model stays infeasible. The same points: the identity."""
    count = len(model.variables)
    box = _Box(model)
    rows = []
    for row in model.rows:
        coefficients = {k: a for k, a in _coefficients(row, count).items() if a != 0.0}
        if len(coefficients) != 1:
            rows.append(Row(row.name, row.sense, row.rhs, list(row.coefficients)))
            continue
        ((k, a),) = coefficients.items()
        low, high = box.lower[k], box.upper[k]
        value = row.rhs / a
        if not abs(value) <= _HUGE:  # no use as a bound, and no integer to round to
            rows.append(Row(row.name, row.sense, row.rhs, list(row.coefficients)))
            continue
        upper_side = row.sense in ("EQUAL", "LESS_EQUAL" if a > 0 else "GREATER_EQUAL")
        lower_side = row.sense in ("EQUAL", "GREATER_EQUAL" if a > 0 else "LESS_EQUAL")
        if box.integer[k]:
            up, down = float(floor_integral(value)), float(ceil_integral(value))
        else:
            up = down = value
        if upper_side:
            high = min(high, up)
        if lower_side:
            low = max(low, down)
        if low > high:
            rows.append(Row(row.name, row.sense, row.rhs, list(row.coefficients)))
            continue
        box.lower[k], box.upper[k] = low, high
    return Reformed(box.model(model, rows), _identity, _identity, "singleton rows to bounds")


def parallel_rows(model: Model, _: int = 0) -> Reformed:
    """Rows whose coefficients are multiples of each other merged into one
    range over the first row's coefficients: an equation when the sides
    meet, else a row for each finite side. A group whose range is empty
    stays as it was. The same points: the identity."""
    count = len(model.variables)
    groups: dict[tuple[tuple[int, float], ...], list[tuple[Row, float]]] = {}
    order: list[tuple[tuple[int, float], ...] | Row] = []
    for row in model.rows:
        coefficients = {k: a for k, a in _coefficients(row, count).items() if a != 0.0}
        if not coefficients:
            order.append(row)
            continue
        first = coefficients[min(coefficients)]
        key = tuple(sorted((k, float(f"{a / first:.12g}")) for k, a in coefficients.items()))
        if key not in groups:
            groups[key] = []
            order.append(key)
        groups[key].append((row, first))
    rows = []
    for item in order:
        if isinstance(item, Row):
            rows.append(Row(item.name, item.sense, item.rhs, list(item.coefficients)))
            continue
        group = groups[item]
        lead, lead_first = group[0]
        if len(group) == 1:
            rows.append(Row(lead.name, lead.sense, lead.rhs, list(lead.coefficients)))
            continue
        low, high = -math.inf, math.inf
        for row, first in group:
            scale = lead_first / first  # the row times scale has the lead's coefficients
            value = row.rhs * scale
            upper_side = row.sense in ("EQUAL", "LESS_EQUAL" if scale > 0 else "GREATER_EQUAL")
            lower_side = row.sense in ("EQUAL", "GREATER_EQUAL" if scale > 0 else "LESS_EQUAL")
            if upper_side:
                high = min(high, value)
            if lower_side:
                low = max(low, value)
        merged = list(_coefficients(lead, count).items())
        if low > high + 1e-12 * max(1.0, abs(high)):
            rows.extend(Row(r.name, r.sense, r.rhs, list(r.coefficients)) for r, _ in group)
        elif high - low <= 1e-12 * max(1.0, abs(high)):
            rows.append(Row(lead.name, "EQUAL", high, merged))
        else:
            if math.isfinite(low):
                rows.append(Row(lead.name, "GREATER_EQUAL", low, merged))
            if math.isfinite(high):
                rows.append(Row(lead.name, "LESS_EQUAL", high, list(merged)))
    return Reformed(_copy(model, [Variable(**vars(v)) for v in model.variables], rows), _identity, _identity, "parallel rows merged")


def pair_bounds(model: Model, longest: int = 3) -> Reformed:
    """Bounds implied by pairs of rows together where each alone implies none:
    two rows of at most ``longest`` terms in which a variable has opposite
    signs (in <= form), added with the weights that cancel it, give a row
    whose activity bounds the others. Rows are not changed: the identity."""
    count = len(model.variables)
    box = _Box(model)
    at_most: list[dict[int, float]] = []  # every row as sum a x <= b, b under key -1
    for row in model.rows:
        coefficients = {k: a for k, a in _coefficients(row, count).items() if a != 0.0}
        if not coefficients or len(coefficients) > longest:
            continue
        if row.sense in ("LESS_EQUAL", "EQUAL"):
            at_most.append({**coefficients, -1: row.rhs})
        if row.sense in ("GREATER_EQUAL", "EQUAL"):
            at_most.append({**{k: -a for k, a in coefficients.items()}, -1: -row.rhs})
    by_variable: dict[int, list[int]] = {}
    for r, coefficients in enumerate(at_most):
        for k in coefficients:
            if k >= 0:
                by_variable.setdefault(k, []).append(r)
    for k, rows in by_variable.items():
        rows = rows[:50]  # pairs grow with the square: a few rows a variable suffice
        for i, first in enumerate(rows):
            for second in rows[i + 1 :]:
                a, b = at_most[first], at_most[second]
                if (a[k] > 0) == (b[k] > 0):
                    continue
                wa, wb = abs(b[k]), abs(a[k])
                combined: dict[int, float] = {}
                for terms, weight in ((a, wa), (b, wb)):
                    for j, value in terms.items():
                        combined[j] = combined.get(j, 0.0) + weight * value
                rhs = combined.pop(-1)
                combined.pop(k, None)
                combined = {j: v for j, v in combined.items() if abs(v) > 1e-12 * (wa + wb)}
                if combined:
                    box.from_row(combined, "LESS_EQUAL", rhs)
    return Reformed(box.model(model), _identity, _identity, "bounds from pairs of rows")


def substitute(model: Model, longest: int = 4) -> Reformed:
    """Continuous variables substituted out of equations: in a x + sum a_j x_j = c
    the continuous x becomes (c - sum a_j x_j) / a in every other row and the
    objective, and the row goes. Its bounds become rows over the others,
    unless their activity keeps x within them anyway (an implied-free
    column). Only equations of at most ``longest`` terms, or any in which x
    has no other row (a free column singleton: nothing fills in). An integer
    variable is never substituted: its integrality would become a row's.
    ``back`` computes each substituted variable again, the last first."""
    count = len(model.variables)
    rows = [
        _Equation(r.name, r.sense, r.rhs, {k: a for k, a in _coefficients(r, count).items() if a != 0.0})
        for r in model.rows
    ]
    objective = [v.objective for v in model.variables]
    constant = model.objective_constant
    box = _Box(model)
    kinds = [v.kind for v in model.variables]
    gone: list[tuple[int, float, dict[int, float], float]] = []  # x, c, {j: a_j}, a
    occurs: dict[int, set[int]] = {}
    for r, row in enumerate(rows):
        for k in row.terms:
            occurs.setdefault(k, set()).add(r)
    for r, row in enumerate(rows):
        name, sense, rhs, terms = row.name, row.sense, row.rhs, row.terms
        if sense != "EQUAL" or not terms:
            continue
        largest = max(abs(a) for a in terms.values())
        candidates = [
            k for k, a in terms.items()
            if kinds[k] == "CONTINUOUS" and abs(a) >= 1e-2 * largest
            and (len(terms) <= longest or occurs[k] == {r})
        ]  # fmt: skip
        if not candidates:
            continue
        x = min(candidates, key=lambda k: (len(occurs[k]), -abs(terms[k]), k))
        a = terms[x]
        others = {j: v for j, v in terms.items() if j != x}
        # x = (rhs - sum others) / a: its bounds as rows over the others.
        new_rows: list[_Equation] = []
        low_x, high_x = _activity(others, box, rhs, a)
        for bound, is_upper in ((box.lower[x], False), (box.upper[x], True)):
            if not math.isfinite(bound):
                continue
            if (is_upper and high_x <= bound) or (not is_upper and low_x >= bound):
                continue  # implied by the others' bounds
            # (rhs - s) / a <= u  <=>  s >= rhs - a u for a > 0, s <= rhs - a u for a < 0.
            row_sense = "GREATER_EQUAL" if (a > 0) == is_upper else "LESS_EQUAL"
            new_rows.append(_Equation(f"{name} bound", row_sense, rhs - a * bound, dict(others)))
        for q in occurs[x] - {r}:
            target = rows[q].terms
            factor = target.pop(x) / a
            rows[q].rhs -= factor * rhs
            for j, v in others.items():
                value = target.get(j, 0.0) - factor * v
                if abs(value) <= 1e-12 * max(1.0, abs(v)):
                    target.pop(j, None)
                    occurs[j].discard(q)
                else:
                    target[j] = value
                    occurs[j].add(q)
        if objective[x]:
            factor = objective[x] / a
            constant += factor * rhs
            for j, v in others.items():
                objective[j] -= factor * v
            objective[x] = 0.0
        for j in terms:
            occurs[j].discard(r)
        occurs[x] = set()
        row.terms = {}
        row.sense = "DROPPED"
        for new_row in new_rows:
            rows.append(new_row)
            for j in new_row.terms:
                occurs[j].add(len(rows) - 1)
        gone.append((x, rhs, others, a))
    removed = {x for x, *_ in gone}
    kept = [k for k in range(count) if k not in removed]
    position = {old: new for new, old in enumerate(kept)}
    variables = [
        Variable(model.variables[k].name, kinds[k], box.lower[k], box.upper[k], objective[k]) for k in kept
    ]
    out = []
    for row in rows:
        if row.sense == "DROPPED":
            continue
        if not row.terms and _holds_empty(row.sense, row.rhs, row.rhs):
            continue
        sense = cast(RowSense, row.sense)
        out.append(Row(row.name, sense, row.rhs, [(position[k], a) for k, a in row.terms.items()]))

    def back(values: Point) -> Point:
        point = [0.0] * count
        for new, old in enumerate(kept):
            point[old] = values[new]
        for x, rhs, others, a in reversed(gone):
            point[x] = (rhs - math.fsum(v * point[j] for j, v in others.items())) / a
        return point

    def ahead(values: Point) -> Point:
        return [values[k] for k in kept]

    name = f"{len(gone)} continuous substituted"
    return Reformed(_copy(model, variables, out, constant), back, ahead, name)


@dataclass
class _Equation:
    """A row while substitution changes it; sense "DROPPED" once substituted out."""

    name: str
    sense: str
    rhs: float
    terms: dict[int, float]


def _activity(others: dict[int, float], box: _Box, rhs: float, a: float) -> tuple[float, float]:
    """The range of (rhs - sum others) / a over the box."""
    low = high = 0.0
    for j, v in others.items():
        ends = (v * box.lower[j], v * box.upper[j])
        low += min(ends) if not math.isnan(min(ends)) else -math.inf
        high += max(ends) if not math.isnan(max(ends)) else math.inf
    ends = ((rhs - high) / a, (rhs - low) / a)
    return min(ends), max(ends)


def probe(model: Model, rounds: int = 5, *, deadline: Deadline | None = None) -> Reformed:
    """Each binary variable fixed at 0 and at 1 in turn, and the rows' bounds
    propagated over ``rounds`` sweeps: a value under which some row cannot
    hold fixes the binary at the other, and a bound every other variable
    gets under both values holds for every point. The same points: the
    identity. Stops probing when the sweeps would cost more than about
    200,000 terms, a tenth of a second; ``deadline`` stops it between
    binaries (:class:`OutOfTime`)."""
    count = len(model.variables)
    rows = [(_coefficients(r, count), r.sense, r.rhs) for r in model.rows]
    nonzeros = sum(len(c) for c, _, _ in rows)
    base = _Box(model)

    def settle(box: _Box) -> bool:
        for _ in range(rounds):
            if not any([box.from_row(c, sense, rhs) for c, sense, rhs in rows]):
                break
        return all(box.can_hold(c, sense, rhs) for c, sense, rhs in rows)

    if not settle(base):
        return Reformed(base.model(model), _identity, _identity, "probing")
    budget = 200_000
    for k, variable in enumerate(model.variables):
        if variable.kind != "BINARY" or base.lower[k] != 0.0 or base.upper[k] != 1.0:
            continue
        budget -= 2 * rounds * nonzeros
        if budget < 0:
            break
        _check_time(deadline)
        zero, one = (_settled(base, k, value, settle) for value in (0.0, 1.0))
        if zero is None or one is None:
            # One side fixes the binary; neither means no point at all,
            # left to the search to find none.
            base = one or zero or base
            continue
        for j in range(count):
            base.lower[j] = max(base.lower[j], min(zero.lower[j], one.lower[j]))
            base.upper[j] = min(base.upper[j], max(zero.upper[j], one.upper[j]))
    return Reformed(base.model(model), _identity, _identity, "probing")


def _settled(base: _Box, k: int, value: float, settle: Callable[[_Box], bool]) -> _Box | None:
    """``base`` with variable ``k`` fixed at ``value`` and its bounds settled; None when that leaves no point."""
    trial = base.copy()
    trial.lower[k] = trial.upper[k] = value
    return trial if settle(trial) else None


def remove_fixed(model: Model, _: int = 0) -> Reformed:
    """The model without its fixed variables (both bounds the same, after the
    search's rounding and BINARY clamp): each one's value goes into the
    right-hand sides and the objective's constant. A row left with no
    variable is dropped when it holds there (within the check's tolerance)
    and kept empty otherwise, so an infeasible model stays infeasible.
    ``back`` puts the fixed values in again; ``ahead`` leaves them out."""
    count = len(model.variables)
    fixed: dict[int, float] = {}
    for k, variable in enumerate(model.variables):
        lower, upper = effective_bounds(variable) if variable.kind != "CONTINUOUS" else (variable.lower, variable.upper)
        if lower == upper and math.isfinite(lower):
            fixed[k] = lower
    kept = [k for k in range(count) if k not in fixed]
    position = {old: new for new, old in enumerate(kept)}
    variables = [Variable(**vars(model.variables[k])) for k in kept]
    constant = model.objective_constant + math.fsum(model.variables[k].objective * v for k, v in fixed.items())
    rows = []
    for row in model.rows:
        coefficients = _coefficients(row, count)
        rhs = row.rhs - math.fsum(a * fixed[k] for k, a in coefficients.items() if k in fixed)
        rest = [(position[k], a) for k, a in coefficients.items() if k not in fixed]
        if not rest and _holds_empty(row.sense, rhs, row.rhs):
            continue
        rows.append(Row(row.name, row.sense, rhs, rest))

    def back(values: Point) -> Point:
        point = [0.0] * count
        for new, old in enumerate(kept):
            point[old] = values[new]
        for k, value in fixed.items():
            point[k] = value
        return point

    def ahead(values: Point) -> Point:
        return [values[k] for k in kept]

    return Reformed(_copy(model, variables, rows, constant), back, ahead, f"{len(fixed)} fixed removed")


def _holds_empty(sense: str, rhs: float, given_rhs: float) -> bool:
    """Whether 0 (sense) rhs holds, within the check's tolerance of the row as given."""
    room = slack(given_rhs)
    if sense == "LESS_EQUAL":
        return rhs >= -room
    if sense == "GREATER_EQUAL":
        return rhs <= room
    return abs(rhs) <= room


STEPS: dict[str, Callable[[Model, int], Reformed]] = {
    "bounds": implied_bounds,
    "rows": repeat_rows,
    "complement": complement,
    "permute": permute,
    "fixed": remove_fixed,
    "singletons": singleton_rows,
    "parallel": parallel_rows,
    "pairs": pair_bounds,
    "substitute": substitute,
    "probe": probe,
}
"""The steps a chain may name, each a function of a model and the step's
number."""


PRESOLVE: list[Step] = [
    ("probe", 5), ("pairs", 3), ("bounds", 20), ("singletons", 0), ("substitute", 4),
    ("singletons", 0), ("bounds", 20), ("fixed", 0),
]  # fmt: skip
"""The exact reductions in the order that lets each feed the next: probing,
bounds from pairs of rows, then from single rows until they settle, rows of
one variable to bounds, continuous variables out of short equations, and
what that fixed removed. (``parallel`` is left out: on the benchmark's
models it changed no answer.)"""


def chain(
    model: Model, steps: Sequence[Callable[[Model], Reformed]], deadline: Deadline | None = None
) -> Reformed:
    """The steps applied in turn; ``back`` undoes them in reverse order.
    ``deadline`` stops it between steps (:class:`OutOfTime`)."""
    done: list[Reformed] = []
    current = model
    for step in steps:
        _check_time(deadline)
        reformed = step(current)
        done.append(reformed)
        current = reformed.model

    def back(values: Point) -> Point:
        for reformed in reversed(done):
            values = reformed.back(values)
        return list(values)

    def ahead(values: Point) -> Point:
        for reformed in done:
            values = reformed.ahead(values)
        return list(values)

    name = ", ".join(reformed.name for reformed in done) or "as given"
    return Reformed(current, back, ahead, name)


def reformulate(model: Model, steps: Sequence[Step], deadline: Deadline | None = None) -> Reformed:
    """The chain of named steps, e.g. ``[("bounds", 1), ("rows", 32)]``; none: the model as given.

    With ``deadline``, the chain stops once it passes, between steps and
    within the long ones, with :class:`OutOfTime`: a large model's
    reductions take seconds."""
    unknown = [name for name, _ in steps if name not in STEPS]
    if unknown:
        raise OptionError(f"unknown reformulation step {unknown[0]!r}; known: {', '.join(STEPS)}")
    steps = list(steps)
    if steps[: len(PRESOLVE)] == PRESOLVE:
        # Named as one step: the reductions' names would fill a line.
        def reductions(m: Model) -> Reformed:
            done = chain(m, [functools.partial(_step, name, n, deadline) for name, n in PRESOLVE], deadline)
            return dataclasses.replace(done, name="exact reductions")

        rest = [functools.partial(_step, name, n, deadline) for name, n in steps[len(PRESOLVE) :]]
        return chain(model, [reductions, *rest], deadline)
    return chain(model, [functools.partial(_step, name, n, deadline) for name, n in steps], deadline)


# The steps that take long enough on a large model to look at a deadline within.
_TIMED = {"bounds": implied_bounds, "probe": probe}


def _step(name: str, number: int, deadline: Deadline | None, model: Model) -> Reformed:
    if name in _TIMED:
        return _TIMED[name](model, number, deadline=deadline)
    return STEPS[name](model, number)

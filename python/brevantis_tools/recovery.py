"""A point of the model from the last incumbent a stopped search's trace printed.

A search stopped in its child (time limit, Ctrl-C) leaves only its trace,
which prints every value with six significant digits: 1234567 reads back as
1234570, and a point read back can break its model. So a point is
recovered before it is reported, and checked
(:func:`brevantis_tools.clean.violation`) before it is called found:

1. Each integer or binary variable is given the integer its printed value
   stands for (the printed number is within half a unit of its sixth digit
   of the search's, which was within 1e-6 of an integer). Without
   continuous variables that is the point, at full precision.
2. With continuous variables, the model is solved again in this process
   with each integer fixed there (both bounds at it) and every variable
   continuous: one relaxation, one node, no search, so it costs about what
   one node of the stopped search did. Its continuous values come at full
   precision. An integer whose printed value stands for several (1.23457e+06
   is any of 1234565..1234575) is left continuous within them for that
   solve, rounded after it, and the continuous values solved once more with
   it fixed: two relaxations at most.
3. When that point breaks the model, or none can be had, the printed point
   itself is cleaned (:func:`brevantis_tools.clean.clean`, its continuous
   values moved onto the rows its printed digits break, or placed by one
   more relaxation when that fails) and checked, and reported so (``exact``
   False).
4. When neither satisfies the model, no point is reported, and the note says
   why.

A relaxed solve (every variable continuous) and a model with no integer
variable skip steps 1 and 2: their search is one relaxation, which solving
again would repeat in full.
"""

from __future__ import annotations

import math
from dataclasses import dataclass

from .clean import ceil_integral, clean, floor_integral, search_bounds, slack, snapped, solve_fixed
from .model import Model
from .trace_format import printed_interval


@dataclass
class Recovered:
    """The point to report (None: none), whether its values are full
    precision, a note on why it is not the exact point, or none at all, and
    the point's residual and objective as its cleaning gave them
    (:class:`~brevantis_tools.clean.Cleaned`)."""

    values: list[float] | None
    exact: bool
    note: str | None = None
    residual: float | None = None
    objective: float = math.nan


def recover(model: Model, printed: list[float], *, relax: bool = False) -> Recovered:
    """A point of ``model`` from the values a trace printed for an incumbent."""
    integral = not relax
    failures = []
    if integral and any(variable.kind != "CONTINUOUS" for variable in model.variables):
        values, why = _exact_point(model, printed)
        if values is not None:
            point = clean(model, values)
            if point.values is not None:
                return Recovered(point.values, True, residual=point.residual, objective=point.objective)
            why = f"with its integers fixed, {point.why}"
        failures.append(why)
    # Six digits of a large activity can miss its row by more than the
    # tolerance (bell5: -23327.9595 <= -23328.000024), so the continuous
    # values may move onto the rows they break, and the point is checked again.
    point = clean(model, printed, integral=integral, place_again=True)
    if point.values is not None:
        # Integers printed as 0.999999 are snapped, not moved.
        moved = any(
            v.kind == "CONTINUOUS" and abs(a - b) > slack(b) for v, a, b in zip(model.variables, point.values, printed)
        )
        note = "values as the trace printed them, six significant digits"
        if moved:
            note = "values from the trace's six significant digits, moved onto the rows they broke"
        note = f"{note} ({failures[0]})" if failures else note
        return Recovered(point.values, False, note, point.residual, point.objective)
    failures.insert(0, f"as printed, {point.why}")
    return Recovered(None, True, "the last point the trace printed breaks the model: " + "; ".join(failures))


def _exact_point(model: Model, printed: list[float]) -> tuple[list[float] | None, str]:
    """The point with every integer fixed and the rest solved again; None
    and why when there is none."""
    if len(printed) != len(model.variables):
        return None, f"{len(printed)} values for {len(model.variables)} variables"
    fixed: dict[int, float] = {}
    ranges: dict[int, tuple[float, float]] = {}
    for index, (variable, value) in enumerate(zip(model.variables, printed)):
        if variable.kind == "CONTINUOUS":
            continue
        near = _integers_near(value, variable.lower, variable.upper, binary=variable.kind == "BINARY")
        if near is None:
            return None, f"{variable.kind.lower()} variable {variable.name!r} printed as {value!r} stands for no integer"
        if near[0] == near[1]:
            fixed[index] = near[0]
        else:
            ranges[index] = near
    continuous = any(variable.kind == "CONTINUOUS" for variable in model.variables)
    if not continuous and not ranges:
        return [fixed.get(index, value) for index, value in enumerate(printed)], ""
    values = solve_fixed(model, fixed, ranges)
    if values is None:
        return None, "with its integers fixed, the relaxation found no point"
    rounded = {index: snapped(model.variables[index].kind, values[index]) for index in ranges}
    if continuous and any(rounded[index] != values[index] for index in ranges):
        values = solve_fixed(model, fixed | rounded, {})
        if values is None:
            return None, "with its integers fixed, the relaxation found no point"
    # As fixed, whatever the relaxation made of a fixed bound's last bit.
    for index, value in (fixed | rounded).items():
        values[index] = value
    return values, ""


def _integers_near(value: float, lower: float, upper: float, *, binary: bool) -> tuple[float, float] | None:
    """The first and last integer within the variable's bounds that a printed
    value can stand for; None when there is none."""
    if not math.isfinite(value):
        return None
    low, high = printed_interval(value)
    # The search took a value within its tolerance of an integer as integral.
    first, last = ceil_integral(low), floor_integral(high)
    lower, upper = search_bounds("BINARY" if binary else "INTEGER", lower, upper)
    if math.isfinite(lower):
        first = max(first, math.ceil(lower - slack(lower)))
    if math.isfinite(upper):
        last = min(last, math.floor(upper + slack(upper)))
    return (float(first), float(last)) if first <= last else None

"""A point held against its model, before any tool reports it as found.

The module's search checks its own rows as it goes, but a tool may hold a
point that did not come straight from it: read back from a trace (six
significant digits), mapped back from a reformulated model, or handed in
as a warm start. Every such point passes through :func:`violation` first;
a point that breaks its model is never reported as found.
"""

from __future__ import annotations

import math

from .model import Model

TOLERANCE = 1e-6
"""Bounds and rows hold within this times ``max(1, |b|)``, b the bound or
right-hand side; integer values lie within this of an integer. The search's own
tolerance, made relative so that a row over large numbers is not judged by
the last digits of a sum."""


def _slack(bound: float, tolerance: float) -> float:
    return tolerance * max(1.0, abs(bound))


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
        if integral and variable.kind == "BINARY":
            lower, upper = max(lower, 0.0), min(upper, 1.0)
        if not math.isfinite(value):
            return f"variable {variable.name!r} has no finite value ({value!r})"
        if value < lower - _slack(lower, tolerance) or value > upper + _slack(upper, tolerance):
            return f"variable {variable.name!r} = {value!r} lies outside [{lower!r}, {upper!r}]"
        if integral and variable.kind != "CONTINUOUS" and abs(value - round(value)) > tolerance:
            return f"{variable.kind.lower()} variable {variable.name!r} = {value!r} is not integral"
    for row in model.rows:
        # A later pair for the same variable wins, as in the module.
        terms = dict(row.coefficients)
        stray = next((index for index in terms if not 0 <= index < len(values)), None)
        if stray is not None:
            return f"row {row.name!r} names variable {stray}, which the model does not have"
        activity = math.fsum(coefficient * values[index] for index, coefficient in terms.items())
        slack = _slack(row.rhs, tolerance)
        if row.sense == "LESS_EQUAL":
            holds = activity <= row.rhs + slack
        elif row.sense == "GREATER_EQUAL":
            holds = activity >= row.rhs - slack
        else:
            holds = abs(activity - row.rhs) <= slack
        if not holds:
            sign = {"LESS_EQUAL": "<=", "GREATER_EQUAL": ">=", "EQUAL": "=="}[row.sense]
            return f"row {row.name!r}: {activity!r} {sign} {row.rhs!r} does not hold"
    return None

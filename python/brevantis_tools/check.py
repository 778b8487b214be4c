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

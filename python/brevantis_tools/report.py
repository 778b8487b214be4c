"""A solve's :class:`~brevantis_tools.solve.Result` as a person or a program reads it.

:func:`text_report` is for a person: a short header (the model, the status,
the objective, the nodes when known), then one ``name = value`` line per
variable in the model's order, names aligned. :func:`json_report` is for a
program: standard JSON (a non-finite number is ``null``) with the status,
the objective, whether the numbers are exact, the nodes and the values by
name. :func:`solution_file` is for another solver's tools: the raw
solution file HiGHS writes (``--solution_file``) and reads back.
"""

from __future__ import annotations

import json
import math
from typing import Any

from .model import Model
from .result import Result
from .words import count

# Why a search ended, when the status alone does not say it plainly.
_STATUS_NOTES = {
    "OPTIMAL": "the search completed; not proven optimal",
    "INFEASIBLE": "the search ended without a point",
    "UNBOUNDED": "proven: the objective improves without end",
    "ITERATION_LIMIT": "the search stopped at its node limit",
    "TIME_LIMIT": "the search stopped at the time limit",
    "INTERRUPTED": "the search was interrupted",
}
_PROVEN_NOTES = {
    "OPTIMAL": "proven within the gap tolerances",
    "INFEASIBLE": "proven: no point exists",
    "UNBOUNDED": "proven: the objective improves without end",
}
_FROM_TRACE = "from the trace, six significant digits"


def text_report(result: Result, model: Model, source: str, *, nonzero: bool = False) -> str:
    """The result as lines of text for a person; ``nonzero`` leaves out zero values.

    Exact numbers show 15 significant digits, which hides the last bits of
    floating-point noise (``--json`` gives every digit); numbers read back
    from the trace of a stopped solve show the six digits it printed.
    """
    digits = 15 if result.exact else 6
    integers = sum(variable.kind != "CONTINUOUS" for variable in model.variables)
    # As the file counts them: the reader hands a ranged row over as two.
    rows = len(model.rows) if model.file_rows is None else model.file_rows
    lines = [
        f"Model      {model.name} ({source}): {count(len(model.variables), 'variable')} "
        f"({integers} integer), {count(rows, 'constraint')}",
        f"Status     {_status(result)}",
        f"Objective  {_objective(result, digits)}",
    ]
    if result.bound is not None:
        lines.append(f"Bound      {_number(result.bound, 10)}")
        gap = result.gap
        if gap is not None:
            # Below 1e-9 a gap is the safe bound's rounding margin, not a distance.
            lines.append(f"Gap        {100 * gap:.4g}%" if gap >= 1e-9 else "Gap        0%")
    if result.nodes is not None:
        lines.append(f"Nodes      {result.nodes}")
    if result.note is not None:
        # Why a stopped search reports no point, or where its point came from.
        lines.append(f"Note       {result.note}")
    if result.values is None:
        return "\n".join(lines) + "\n"
    shown = [
        (variable.name, value)
        for variable, value in zip(model.variables, result.values)
        if not (nonzero and value == 0.0)
    ]
    lines.append("")
    if nonzero:
        how_many = f"{len(shown)} of {len(result.values)}"
        source = "" if result.exact else f", {_FROM_TRACE}"
        lines.append(f"Values that are not zero: {how_many}{source}")
    elif not result.exact:
        lines.append(f"Values {_FROM_TRACE}:")
    width = max((len(name) for name, _ in shown), default=0)
    lines.extend(f"{name:<{width}} = {_number(value, digits)}" for name, value in shown)
    return "\n".join(lines) + "\n"


def _status(result: Result) -> str:
    note = _PROVEN_NOTES.get(result.status) if result.proven else _STATUS_NOTES.get(result.status)
    if note is None:
        return result.status
    if result.status not in ("OPTIMAL", "INFEASIBLE", "UNBOUNDED"):
        note += ", with the best point found" if result.has_point else ", without a point"
    return f"{result.status} ({note})"


def _objective(result: Result, digits: int) -> str:
    if result.objective is None:
        return "none"
    text = _number(result.objective, digits)
    return text if result.exact else f"{text} ({_FROM_TRACE})"


def _number(value: float, digits: int) -> str:
    # Adding 0.0 shows -0.0 as 0.
    return f"{value + 0.0:.{digits}g}"


def json_report(result: Result, model: Model, *, nonzero: bool = False) -> str:
    """The result as a JSON object: ``status`` (the bare word), ``proven``
    (true only for a proven answer: see :class:`~brevantis_tools.result.Result`),
    ``objective`` (the file's
    objective constant included; null without a point), ``bound`` (null
    where none is known), ``gap`` (relative; null without a point or a
    bound), ``source`` (what found the point: search, member, polish, tree
    or lp; null without a proving solve), ``exact``,
    ``nodes`` (null when not known), ``values`` (by name, in the model's
    order; null without a point; ``nonzero`` leaves out zeros), ``note``
    (why a stopped search reports no point, or where its point came from;
    null when there is nothing to add) and ``member`` (the portfolio member
    that found the point; null without a portfolio)."""
    values = None
    if result.values is not None:
        values = {
            v.name: _finite(x)
            for v, x in zip(model.variables, result.values)
            if not (nonzero and x == 0.0)
        }
    document: dict[str, Any] = {
        "status": result.status,
        "proven": result.proven,
        "objective": _finite(result.objective),
        "bound": _finite(result.bound),
        "gap": result.gap,
        "source": result.source,
        "exact": result.exact,
        "nodes": result.nodes,
        "values": values,
        "note": result.note,
        "member": result.member,
        "residual": result.residual,
    }
    return json.dumps(document, indent=2, allow_nan=False) + "\n"


def _finite(value: float | None) -> float | None:
    return value if value is not None and math.isfinite(value) else None


# HiGHS' names for how a solve ended: a completed search proves nothing, so
# neither "Optimal" nor "Infeasible" unless the answer is proven.
_PROVEN_STATUS = {"OPTIMAL": "Optimal", "INFEASIBLE": "Infeasible", "UNBOUNDED": "Unbounded"}
_MODEL_STATUS = {
    "OPTIMAL": "Unknown",
    "INFEASIBLE": "Unknown",
    "ITERATION_LIMIT": "Iteration limit reached",
    "TIME_LIMIT": "Time limit reached",
    "INTERRUPTED": "Interrupted by user",
    "UNBOUNDED": "Unbounded",
}


def solution_file(result: Result, model: Model) -> str:
    """The result as HiGHS' raw solution file, which ``Highs.readSolution`` reads.

    The model status is HiGHS' word for a proven answer (``Optimal``,
    ``Infeasible``, ``Unbounded``), ``Unknown`` for a completed search that
    proves nothing, else HiGHS' words for the limit that stopped it. With a point:
    ``Feasible``, the objective (constant included), each column's value and
    each row's activity, in the model's order (a ranged row once), every
    digit; without one, ``None``. There are no duals and no basis.
    """
    status = _PROVEN_STATUS[result.status] if result.proven else _MODEL_STATUS[result.status]
    lines = ["Model status", status, "", "# Primal solution values"]
    if result.values is None or result.objective is None:
        lines.append("None")
    else:
        values = result.values
        lines += ["Feasible", f"Objective {_digits(result.objective)}", f"# Columns {len(values)}"]
        lines += [f"{variable.name} {_digits(value)}" for variable, value in zip(model.variables, values)]
        activities: dict[str, float] = {}
        for row in model.rows:  # a ranged row comes as two: its name once
            terms = dict(row.coefficients)
            activities.setdefault(row.name, math.fsum(a * values[index] for index, a in terms.items()))
        lines.append(f"# Rows {len(activities)}")
        lines += [f"{name} {_digits(activity)}" for name, activity in activities.items()]
    lines += ["", "# Dual solution values", "None", "", "# Basis", "HiGHS_basis_file v2", "None"]
    return "\n".join(lines) + "\n"


def _digits(value: float) -> str:
    """Every digit, as the shortest text that reads back the same; 4, not 4.0."""
    text = repr(value + 0.0)
    return text.removesuffix(".0")

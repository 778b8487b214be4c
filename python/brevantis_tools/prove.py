"""Proven answers: the exact LP for a model without integers, the tree over it for a MILP.

:func:`lp_answer` solves a model without integer variables (or a model's
relaxation) with the exact LP (:mod:`brevantis_tools.lp`): its optimum,
proven by the safe bound of its duals, or its infeasibility or
unboundedness, proven by a ray.

:func:`proven_answer` hands a MILP to the branch-and-bound over that LP
(``brevantis_tools._lp.Tree``) with the point found before it (the
search's, a portfolio member's or polish's, cleaned and checked) as its
first cutoff, and gives back the best point either found, its continuous
values placed by the LP with the integers fixed, cleaned and checked
again, and the tree's bound. The tree keeps the limits itself (the time
left on the solve's one clock, a node limit) and answers Ctrl-C between
nodes with its best point and bound, which :class:`SolveInterrupted`
carries.
"""

from __future__ import annotations

import math
import re
import sys
from collections.abc import Callable
from typing import TYPE_CHECKING, Any

from .answer import Answer
from .clean import better, clean
from .clock import Deadline
from .lp import LpError, arrays_of, solve_lp
from .model import Model
from .result import Progress, Result, SolveInterrupted, Status, result_of

if TYPE_CHECKING:
    from .polish import Improvement

LOG_SECONDS = 1.0
"""Seconds between two of the tree's log lines, as HiGHS and CBC print them."""
PROGRESS_SECONDS = 0.1
"""Seconds between two progress reports when a caller takes them."""

_TREE_STATUS = {
    "optimal": Status.OPTIMAL,
    "infeasible": Status.INFEASIBLE,
    "unbounded": Status.UNBOUNDED,
    "node limit": Status.ITERATION_LIMIT,
    "time limit": Status.TIME_LIMIT,
    "memory limit": Status.ITERATION_LIMIT,
    "interrupted": Status.INTERRUPTED,
}
_LP_STATUS = {"iteration limit": Status.ITERATION_LIMIT, "time limit": Status.TIME_LIMIT}


def has_integers(model: Model) -> bool:
    return any(variable.kind != "CONTINUOUS" for variable in model.variables)


def meets(sense: str, objective: float, bound: float | None, gap_rel: float, gap_abs: float) -> bool:
    """Whether ``bound`` proves ``objective`` optimal within the gap
    tolerances, as the tree judges it: ``objective - bound <= max(gap_abs,
    gap_rel * |objective|)`` for a minimisation (the other way round for a
    maximisation)."""
    if bound is None or not math.isfinite(bound):
        return False
    gap = objective - bound if sense != "MAXIMIZE" else bound - objective
    return gap <= max(gap_abs, gap_rel * abs(objective)) * (1.0 + 1e-12)


def lp_answer(
    model: Model, *, deadline: Deadline, gap_rel: float, gap_abs: float, verbose: bool = False,
    relax: bool = False,
) -> Result:  # fmt: skip
    """``model`` (every variable taken as continuous) solved by the exact LP."""
    answer = solve_lp(model, time_limit=deadline.left(), log=verbose)
    if answer.status == "infeasible":
        return Result(Status.INFEASIBLE, None, None, proven=True)
    if answer.status == "unbounded":
        return Result(Status.UNBOUNDED, None, None, proven=True)
    status = _LP_STATUS.get(answer.status, Status.OPTIMAL)
    point = clean(model, answer.x, integral=not relax)
    if point.values is None:
        # Never reported: a point that breaks the model.
        why = f"the LP's point breaks the model: {point.why}"
        failed = Status.ITERATION_LIMIT if status == Status.OPTIMAL else status
        return Result(failed, None, None, note=why, bound=answer.bound)
    objective = point.objective
    bound, note = answer.bound, None
    if status == Status.OPTIMAL and bound is None:
        # A free column whose reduced cost is rounding noise leaves the
        # final duals without a safe bound; the tree's search for one
        # (rescaled duals, then a proof over the same LP) often finds it.
        bound = _tree_bound(model, deadline, gap_rel, gap_abs)
        if bound is None:
            note = "not proven: a column with a reduced cost has no bound on that side, so no safe bound exists"
    proven = status == Status.OPTIMAL and meets(model.sense, objective, bound, gap_rel, gap_abs)
    return Result(
        status, objective, point.values, note=note, residual=point.residual, bound=bound, proven=proven,
        source="lp",
    )  # fmt: skip


def _tree_bound(model: Model, deadline: Deadline, gap_rel: float, gap_abs: float) -> float | None:
    """The bound the tree proves on ``model`` taken as continuous; None without one."""
    from ._lp import Tree

    a = arrays_of(model)
    tree = Tree(
        len(model.variables), len(model.rows), a.cost, a.col_lower, a.col_upper, a.row_lower, a.row_upper,
        a.rows, a.cols, a.values, [False] * len(model.variables), a.constant, gap_rel, gap_abs,
    )  # fmt: skip
    left = deadline.left()
    answer = tree.solve(-1, math.inf if left is None else left)
    bound = answer["bound"]
    return a.sign * bound if answer["status"] == "optimal" and math.isfinite(bound) else None


def proven_answer(
    model: Model,
    first: Result | Answer,
    first_source: str,
    *,
    deadline: Deadline,
    node_limit: int | None,
    gap_rel: float,
    gap_abs: float,
    verbose: bool = False,
    progress: Callable[[Progress], None] | None = None,
    on_improvement: Callable[[Improvement], None] | None = None,
) -> Result:
    """``first`` proven, or improved and bounded, by the tree within the
    limits left; :class:`SolveInterrupted` on Ctrl-C.

    ``first`` is the answer before the tree, found by ``first_source``: a
    :class:`Result` (its point cleaned and checked), or the module's bare
    :class:`~brevantis_tools.answer.Answer`, whose point the tree checks
    itself as it takes it; it is cleaned here only when the tree refused it
    and the answer needs it."""
    a = arrays_of(model)
    sign = a.sign
    cutoff = first.values if isinstance(first, Result) else first.values if first.has_point else None

    def log(line: str) -> None:
        if verbose:
            print(line, file=sys.stdout, flush=True)
        if progress is not None:
            seen = _progress_of(line, sign)
            if seen is not None:
                progress(seen)

    improved = None
    if on_improvement is not None:
        best = [None if cutoff is None else model.objective_at(cutoff)]

        def improved(x: list[float], objective: float, bound: float) -> None:
            from .polish import Improvement

            point = clean(model, x)
            if point.values is None:
                return
            found = point.objective
            # The tree takes the point it was given as an incumbent too: only a better one is news.
            if best[0] is None or better(model.sense, found, best[0]):
                best[0] = found
                on_improvement(Improvement(point.values, found, point.residual, "tree"))

    from ._lp import Tree

    try:
        tree = Tree(
            len(model.variables), len(model.rows), a.cost, a.col_lower, a.col_upper, a.row_lower, a.row_upper,
            a.rows, a.cols, a.values, a.integer, a.constant, gap_rel, gap_abs, log,
            PROGRESS_SECONDS if progress is not None else LOG_SECONDS, improved,
        )  # fmt: skip
    except (ValueError, LpError) as error:
        # What the LP refuses (a coefficient beyond 1e15, say) the search may
        # still answer: its answer stands, unproven.
        return _joined_note(_as_result(model, first), f"not proven: the exact LP refuses the model ({error})")
    taken = cutoff is not None and tree.add_incumbent(cutoff)
    left = deadline.left()
    answer = tree.solve(-1 if node_limit is None else node_limit, math.inf if left is None else left, MEMORY_BUDGET)
    if answer["status"] == "memory limit":
        why = f"the tree stopped: its open nodes took more than {MEMORY_BUDGET >> 20} MiB of memory"
        answer = {**answer, "note": _joined(answer["note"], why)}
    result = _result_of(model, first, first_source, taken, answer, sign, gap_rel, gap_abs)
    if result.status == Status.INTERRUPTED:
        raise SolveInterrupted(result)
    return result


def _as_result(model: Model, first: Result | Answer) -> Result:
    if isinstance(first, Result):
        return first
    return result_of(model, first.code, first.objective, first.values, None)


def _result_of(
    model: Model, first: Result | Answer, first_source: str, taken: bool, answer: dict[str, Any], sign: float,
    gap_rel: float, gap_abs: float,
) -> Result:  # fmt: skip
    said = answer["status"]
    note = answer["note"] or None
    nodes = answer["nodes"]
    trace = first.trace if isinstance(first, Result) else None
    member = first.member if isinstance(first, Result) else None
    if said == "unbounded":
        return Result(Status.UNBOUNDED, None, None, trace=trace, nodes=nodes, proven=True)
    values: list[float] | None = None
    objective = residual = source = None
    given = answer["source"] == "incumbent given"
    before: Result | None = None
    if given and taken:
        # The answer is the point the tree was given, its continuous values
        # placed again by the LP: the point as it was given unless the LP's
        # is better by more than the check's tolerance, since the LP's
        # tolerances may leave 2.9999999935 where the point had 3.
        before = _as_result(model, first)
        if before.objective is not None and not better(model.sense, sign * answer["objective"], before.objective):
            values, residual, objective, source = before.values, before.residual, before.objective, first_source
    if values is None and answer["x"] is not None:
        point = clean(model, answer["x"])
        if point.values is not None:
            values, residual, objective = point.values, point.residual, point.objective
            source = first_source if given else "tree"
        else:
            note = _joined(note, f"the tree's point breaks the model: {point.why}")
    if not taken or values is None:
        # The tree refused the point it was given, or lost its own: the
        # point before it, cleaned and checked, when that is the better.
        before = before or _as_result(model, first)
        if before.values is not None and before.objective is not None and (
            objective is None or sign * before.objective < sign * objective
        ):  # fmt: skip
            values, residual, objective, source = before.values, before.residual, before.objective, first_source
    if said == "infeasible":
        if values is None:
            return Result(Status.INFEASIBLE, None, None, trace=trace, nodes=nodes, proven=True)
        # A point that holds the model within the check's tolerance, where
        # the exact LP proves no point holds it exactly: the point stands,
        # unproven.
        said, note = "unproven", _joined(note, "the tree proves the model infeasible to the LP's tolerance")
    raw = answer["bound"]
    bound = sign * raw if math.isfinite(raw) else None
    if values is None:
        status = Status.INFEASIBLE if said == "unproven" else _TREE_STATUS[said]
        return Result(status, None, None, trace=trace, nodes=nodes, note=note, bound=bound)
    assert objective is not None
    proven = said == "optimal" or meets(model.sense, objective, bound, gap_rel, gap_abs)
    if proven and said != "interrupted":
        status, note = Status.OPTIMAL, None
    else:
        status = _TREE_STATUS.get(said, Status.OPTIMAL)
        if said == "unproven":
            note = _joined("the tree closed every node but could not prove each", note)
    return Result(
        status, objective, values, True, trace, nodes, note, member, residual, bound=bound,
        proven=proven and status == Status.OPTIMAL, source=source,
    )  # fmt: skip


MEMORY_BUDGET = 2 << 30
"""Bytes the tree's open nodes may hold before it stops (ITERATION_LIMIT,
with its best point and bound and a note): without a limit a proving solve
runs until it proves, but a tree that branches without end along
unbounded integers (2x - 2y + b = 1, say) would otherwise take the
machine's memory."""


_LINE = re.compile(r"^\s*(\d+) nodes\s+\d+ open\s+incumbent (\S+)\s+bound (\S+)")


def _progress_of(line: str, sign: float) -> Progress | None:
    """The tree's log line as :class:`Progress` in the model's sense."""
    match = _LINE.match(line)
    if match is None:
        return None
    best, bound = float(match.group(2)), float(match.group(3))
    return Progress(
        int(match.group(1)),
        sign * best if math.isfinite(best) else None,
        sign * bound if math.isfinite(bound) else None,
    )


def _joined(*notes: str | None) -> str | None:
    said = [note for note in notes if note]
    return "; ".join(said) if said else None


def _joined_note(result: Result, note: str) -> Result:
    import dataclasses

    return dataclasses.replace(result, note=_joined(result.note, note))

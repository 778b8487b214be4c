"""Polish: the same search pointed at its own point, in small neighbourhoods.

A neighbourhood is the model given with most integer variables fixed at the
best point's values, the rest free: the module searches it in milliseconds
where the whole model would take it seconds or find nothing, and its point
can be better than the one it started from. The shapes, in turn:

- ``share``: a random 10-50% of the integer variables freed;
- ``disagree``: the integer variables on which the start points (a
  portfolio's members) disagree with the best one freed, the RINS idea;
- ``cutoff``: every integer variable freed (at most :data:`FREED`) with a
  row asking for an objective better than the best by a step.

Each neighbourhood goes through a reformulation chain that changes from one
neighbourhood to the next (the portfolio's: implied bounds, complements,
a permuted order, rows repeated), its fixed variables removed first so that
a sub-model has only what is free. Every point a sub-solve finds is mapped
back, cleaned and checked against the model given
(:func:`brevantis_tools.clean.clean`), and counts only when its objective is
better than the best by more than the check's tolerance, so drift is never
an improvement.

:func:`polish` is a plain loop around one seam, :func:`solve_neighbourhood`,
which reformulates a neighbourhood by its chain, runs the module on it in
this process, or a large neighbourhood on a pool worker
(:mod:`brevantis_tools._pool`), where a node limit and the deadline stop
it, and maps its point back: the loop never sees a reformulated model.
The loop runs in the caller's process: it stops between sub-solves at the
deadline, or by itself after a number of neighbourhoods without an
improvement that grows with the number of integer variables, and it hands
each improvement to ``emit`` as it comes. A worker that dies
costs its neighbourhood only: the loop goes on, and says so
(``Polished.died``).
"""

from __future__ import annotations

import dataclasses
import random
from collections.abc import Callable, Sequence
from dataclasses import dataclass, field

from .answer import search
from .clean import better, clean
from .clock import Deadline
from .model import Model, Row, Variable
from .presolve import PRESOLVE, Step, reformulate
from .result import Result, SolveInterrupted, SolverProcessDied, Status

FREED = 40
"""At most this many integer variables are freed in one neighbourhood, so
that a sub-solve usually ends in milliseconds."""
SUB_NONZEROS = 20_000
"""Rows of a sub-model are repeated (up to 32 times) only while the copies
hold fewer non-zeros than this."""
# A neighbourhood with at most this many freed integers and non-zeros is
# solved in this process: its tree is too small to outlast a round trip to
# a worker.
_SMALL = (12, 2_000)
# A neighbourhood in a child gets at most this share of the time left (and
# at least these seconds).
_SUB_SHARE, _SUB_SECONDS = 0.2, 0.3
SUB_NODES = 5_000
"""A neighbourhood solved on a worker stops at this many nodes: a tree that
large is no longer the small search polish meant."""
SOLVE_SHARE = 0.5
"""With polish and a time limit, the solve before it gets this share of the
limit, polish the rest and whatever the solve left."""
# Neighbourhoods without an improvement before polish stops by itself:
# twice the integer variables, within these.
_PATIENCE = (20, 200)
# Polish stops after this many times its patience in neighbourhoods in all.
_IN_ALL = 10
# The shapes in turn, where each applies; a share most often, as the
# shape that found every optimum only polish reached.
_SHAPES = ("share", "disagree", "share", "cutoff", "share")


@dataclass
class Improvement:
    """A better point of the model given, cleaned and checked; its objective,
    residual (see :class:`~brevantis_tools.clean.Cleaned`) and the
    neighbourhood that found it."""

    values: list[float]
    objective: float
    residual: float | None
    neighbourhood: str


@dataclass
class Polished:
    """What a polish did: neighbourhoods solved, improvements found, the last
    improvement (None when none), why it stopped (``"time limit"`` when the
    deadline did), and the neighbourhoods whose worker died, each in words."""

    tried: int
    improved: int
    last: Improvement | None
    stopped: str
    died: list[str] = field(default_factory=list)


def polish(
    model: Model,
    start_points: Sequence[list[float]],
    *,
    deadline: Deadline | None = None,
    emit: Callable[[Improvement], None] | None = None,
    rng: random.Random | None = None,
    patience: int | None = None,
    on_pool: bool = False,
) -> Polished:
    """Neighbourhoods of the best of ``start_points`` (checked points of
    ``model``), until ``deadline`` or ``patience`` neighbourhoods in a row
    without an improvement (default: twice the integer variables, 20 to
    200), or ten times ``patience`` in all. With ``on_pool``, a
    neighbourhood beyond the small ones is solved on the worker pool, where
    a node limit and the deadline stop it; without it, every neighbourhood
    is solved in this process."""
    rng = rng or random.Random(0)
    deadline = deadline or Deadline.after(None)
    points = [list(p) for p in start_points]
    if not points:
        return Polished(0, 0, None, "no point to start from")
    best = points[0]
    for point in points[1:]:
        if better(model.sense, model.objective_at(point), model.objective_at(best)):
            best = point
    best_objective = model.objective_at(best)
    integers = [k for k, v in enumerate(model.variables) if v.kind != "CONTINUOUS"]
    if patience is None:
        patience = min(_PATIENCE[1], max(_PATIENCE[0], 2 * len(integers)))
    tried = improved = since = 0
    last = None
    died: list[str] = []
    while since < patience:
        if tried >= _IN_ALL * patience:
            # Improvements by the smallest step over a wide range of an
            # integer would reset the count for ever.
            return Polished(tried, improved, last, f"{tried} neighbourhoods in all", died)
        if deadline.expired():
            return Polished(tried, improved, last, "time limit", died)
        shape = _SHAPES[tried % len(_SHAPES)]
        freed = _freed(shape, integers, best, points, rng)
        if freed is None:
            shape, freed = "share", _freed("share", integers, best, points, rng)
        assert freed is not None
        cutoff = _cutoff(model, best_objective) if shape == "cutoff" or not integers else None
        name = f"{shape} {len(freed)} of {len(integers)} integers" + (" with a cutoff" if cutoff else "")
        sub = neighbourhood(model, best, freed, cutoff)
        chain = _chain(sub, tried)
        tried += 1
        since += 1
        small = len(freed) <= _SMALL[0] and sum(len(r.coefficients) for r in sub.rows) <= _SMALL[1]
        try:
            found = solve_neighbourhood(sub, chain, deadline, on_pool and not small)
        except SolverProcessDied as death:
            died.append(f"neighbourhood {tried} ({name}): {death}")
            continue
        if found is None:
            continue
        cleaned = clean(model, found, place_again=True)
        if cleaned.values is None:
            continue
        objective = cleaned.objective
        if not better(model.sense, objective, best_objective):
            continue
        best, best_objective = cleaned.values, objective
        points.append(best)
        improved += 1
        since = 0
        last = Improvement(best, objective, cleaned.residual, name)
        if emit is not None:
            emit(last)
    return Polished(tried, improved, last, f"{patience} neighbourhoods without an improvement", died)


def solve_neighbourhood(
    sub: Model, chain: Sequence[Step], deadline: Deadline, on_pool: bool = False
) -> list[float] | None:
    """The seam: one sub-model, reformulated by ``chain``, solved by the
    module; its point mapped back to the sub-model's variables, or None.

    With ``on_pool``, on a pool worker, since a search in this process
    cannot be stopped: stopped at :data:`SUB_NODES` nodes and, with a
    deadline, at a fifth of the time left (at least 0.3 s); a worker that
    dies raises :class:`~brevantis_tools.result.SolverProcessDied`. Without
    it (a neighbourhood too small to outlast a worker's round trip), in
    this process."""
    reformed = reformulate(sub, chain)
    if on_pool:
        from ._pool import solve_on_worker

        left = deadline.left()
        if left is not None:
            # One neighbourhood may not take all the time left: a stopped
            # sub-search still hands back its best point.
            deadline = deadline.within(max(_SUB_SECONDS, left * _SUB_SHARE))
        found = solve_on_worker(reformed.model, deadline, node_limit=SUB_NODES).values
    else:
        answer = search(reformed.model.to_problem())
        found = answer.values if answer.has_point else None
    return None if found is None else reformed.back(found)


def neighbourhood(model: Model, point: list[float], freed: Sequence[int], cutoff: Row | None) -> Model:
    """The model with every integer variable but ``freed`` fixed at ``point``'s
    value, and the cutoff row when given (the sub-model's own: the model
    given is not changed)."""
    free = set(freed)
    variables = [
        Variable(v.name, v.kind, point[k], point[k], v.objective)
        if v.kind != "CONTINUOUS" and k not in free
        else Variable(**vars(v))
        for k, v in enumerate(model.variables)
    ]
    rows = [Row(r.name, r.sense, r.rhs, list(r.coefficients)) for r in model.rows]
    if cutoff is not None:
        rows.append(cutoff)
    return Model(model.name, model.sense, variables, rows, model.objective_constant)


def _freed(
    shape: str, integers: list[int], best: list[float], points: list[list[float]], rng: random.Random
) -> list[int] | None:
    """The integer variables a neighbourhood of this shape frees; None when the
    shape does not apply (no disagreement to free)."""
    if shape == "disagree":
        differ = sorted({k for p in points for k in integers if p[k] != best[k]})
        if not differ:
            return None
        return sorted(rng.sample(differ, min(FREED, len(differ))))
    if shape == "cutoff":
        return sorted(rng.sample(integers, min(FREED, len(integers))))
    count = max(1, round(rng.uniform(0.1, 0.5) * len(integers))) if integers else 0
    return sorted(rng.sample(integers, min(FREED, count)))


def _cutoff(model: Model, best: float) -> Row:
    """The objective better than ``best`` by a step: 1 when every objective
    term is an integer coefficient on an integer variable, else a small
    share of ``best``."""
    terms = [(k, v.objective) for k, v in enumerate(model.variables) if v.objective != 0.0]
    whole = all(model.variables[k].kind != "CONTINUOUS" and float(a).is_integer() for k, a in terms)
    step = 1.0 if whole else 1e-4 * max(1.0, abs(best))
    if model.sense == "MAXIMIZE":
        return Row("polish cutoff", "GREATER_EQUAL", best - model.objective_constant + step, terms)
    return Row("polish cutoff", "LESS_EQUAL", best - model.objective_constant - step, terms)


def _chain(sub: Model, index: int) -> list[Step]:
    """The reformulation of the ``index``-th neighbourhood: fixed variables out,
    then in turn implied bounds, the exact reductions with a seeded
    complement and order, or nothing more; rows repeated, less on large
    models."""
    nonzeros = sum(len(r.coefficients) for r in sub.rows)
    times = max(1, min(32, SUB_NONZEROS // max(1, nonzeros)))
    seed = index + 2
    turn = index % 3
    if turn == 0:
        return [("fixed", 0), ("bounds", 2), ("rows", times)]
    if turn == 1:
        return [("fixed", 0), *PRESOLVE, ("complement", seed), ("permute", seed), ("rows", times)]
    return [("fixed", 0), ("rows", times)]


BUDGET_FLOOR = 1.0
"""Seconds polish may take at least without a time limit."""
BUDGET_FACTOR = 2.0
"""Without a time limit, polish may take this many times the solve before it."""


def budget(deadline: Deadline) -> Deadline:
    """Polish's own deadline without a time limit, for a solve whose clock is
    ``deadline``: twice the time it took so far, at least a second, from now.
    Patience alone can take a minute on a model of some thousand non-zeros,
    and nobody asked for that; a tiny model's polish ends by itself first."""
    return Deadline.after(max(BUDGET_FLOOR, BUDGET_FACTOR * deadline.elapsed()))


def polished(
    model: Model,
    first: Result,
    points: Sequence[list[float]],
    *,
    deadline: Deadline,
    solve_deadline: Deadline | None = None,
    verbose: bool = False,
    on_improvement: Callable[[Improvement], None] | None = None,
) -> Result:
    """``first`` (a plain or portfolio solve's result) with the best point a
    polish from ``points`` found, and ``member`` saying so; ``first``'s
    point when polish found nothing better. ``deadline`` is the user's
    (without a limit, polish stops at :func:`budget`); ``solve_deadline``
    is the solve's before it, as its caller cut it (default:
    :data:`SOLVE_SHARE` of ``deadline``).

    The status is polish's: TIME_LIMIT when the user's deadline stopped
    polish; else ITERATION_LIMIT when a node limit stopped the solve before
    it, else OPTIMAL (the solve's share of the limit is polish's own limit,
    which the note names). The note is polish's when its point is (how
    polish stopped), and says which neighbourhoods' workers died. Ctrl-C raises
    :class:`~brevantis_tools.result.SolveInterrupted` with the best point so
    far, status INTERRUPTED. ``on_improvement`` sees each improvement as it
    comes."""
    if first.values is None or not points:
        return first
    found: list[Improvement] = []

    def show(better: Improvement) -> None:
        found.append(better)
        if on_improvement is not None:
            on_improvement(better)
        if verbose:
            print(f"Polish: objective {better.objective:.10g} ({better.neighbourhood})")

    own = deadline if deadline.limited else budget(deadline)
    solve_deadline = solve_deadline or deadline.share(SOLVE_SHARE)
    try:
        run = polish(model, points, deadline=own, emit=show, on_pool=True)
    except KeyboardInterrupt:
        interrupted = first if not found else _with(first, found[-1], f"{len(found)} improvements")
        raise SolveInterrupted(dataclasses.replace(interrupted, status=Status.INTERRUPTED)) from None
    if verbose:
        print(f"Polish: {run.improved} of {run.tried} neighbourhoods improved; stopped: {run.stopped}")
    if run.stopped == "time limit" and deadline.limited:
        status, stopped = Status.TIME_LIMIT, "polish stopped at the time limit"
    else:
        reached = first.status == Status.ITERATION_LIMIT
        status = Status.ITERATION_LIMIT if reached else Status.OPTIMAL
        stopped = (
            f"polish stopped at its own budget ({own.seconds:.3g} s)" if run.stopped == "time limit"
            else f"polish stopped after {run.stopped}"
        )  # fmt: skip
    before = None
    if first.status == Status.TIME_LIMIT and deadline.limited and not deadline.expired():
        share = solve_deadline.seconds or 0.0
        before = f"the solve before it stopped at its share of the time limit ({share:.3g} s)"
    if run.last is None:  # the point, and what is said of it, stay the solve's
        result = first
        note = _joined(first.note, before, *run.died)
    else:
        result = _with(first, run.last, f"{run.improved} of {run.tried} neighbourhoods improved")
        note = _joined(before, stopped, *run.died)
    return dataclasses.replace(result, status=status, note=note)


def _joined(*notes: str | None) -> str | None:
    said = [note for note in notes if note]
    return "; ".join(said) if said else None


def _with(first: Result, last: Improvement, said: str) -> Result:
    """``first`` with polish's point, ``member`` saying what found it."""
    after = "the plain solve"
    if first.member is not None:
        index, _, chain = first.member.partition(": ")
        after = f"{index} ({chain})" if chain else index
    return dataclasses.replace(
        first, objective=last.objective, values=last.values, exact=True, residual=last.residual,
        member=f"polish after {after}: {said}",
    )  # fmt: skip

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
which runs the module in this process (or, under a deadline, a large
neighbourhood in a child stopped there): it stops between sub-solves at the
deadline, or by itself after a number of neighbourhoods without an
improvement that grows with the number of integer variables, and it hands
each improvement to ``emit`` as it comes, so that the loop can run where a
deadline kills it and the caller keeps the last point emitted.
"""

from __future__ import annotations

import dataclasses
import math
import random
import time
from collections.abc import Callable, Sequence
from dataclasses import dataclass

from .check import slack
from .clean import clean
from .model import Model, Row, Variable
from .presolve import PRESOLVE, Step, reformulate
from .result import Result, SolveInterrupted, Status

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
    improvement (None when none), and why it stopped."""

    tried: int
    improved: int
    last: Improvement | None
    stopped: str


def polish(
    model: Model,
    start_points: Sequence[list[float]],
    *,
    deadline: float | None = None,
    emit: Callable[[Improvement], None] | None = None,
    rng: random.Random | None = None,
    patience: int | None = None,
    solve_one: Callable[..., Result] | None = None,
) -> Polished:
    """Neighbourhoods of the best of ``start_points`` (checked points of
    ``model``), until ``deadline`` (a :func:`time.monotonic` time) or
    ``patience`` neighbourhoods in a row without an improvement (default:
    twice the integer variables, 20 to 200), or ten times ``patience`` in
    all. ``solve_one`` (:func:`brevantis_tools.solve.solve`, passed in as
    the solve imports this module) solves a neighbourhood beyond the small
    ones on the worker pool, where a node limit and the deadline stop it;
    without it, every neighbourhood is solved in this process."""
    rng = rng or random.Random(0)
    sign = -1.0 if model.sense == "MAXIMIZE" else 1.0
    points = [list(p) for p in start_points]
    if not points:
        return Polished(0, 0, None, "no point to start from")
    best = min(points, key=lambda p: sign * model.objective_at(p))
    best_objective = model.objective_at(best)
    integers = [k for k, v in enumerate(model.variables) if v.kind != "CONTINUOUS"]
    if patience is None:
        patience = min(_PATIENCE[1], max(_PATIENCE[0], 2 * len(integers)))
    tried = improved = since = 0
    last = None
    while since < patience:
        if tried >= _IN_ALL * patience:
            # Improvements by the smallest step over a wide range of an
            # integer would reset the count for ever.
            return Polished(tried, improved, last, f"{tried} neighbourhoods in all")
        if deadline is not None and time.monotonic() >= deadline:
            return Polished(tried, improved, last, "time limit")
        shape = _SHAPES[tried % len(_SHAPES)]
        freed = _freed(shape, integers, best, points, rng)
        if freed is None:
            shape, freed = "share", _freed("share", integers, best, points, rng)
        assert freed is not None
        cutoff = _cutoff(model, best_objective) if shape == "cutoff" or not integers else None
        name = f"{shape} {len(freed)} of {len(integers)} integers" + (" with a cutoff" if cutoff else "")
        sub = neighbourhood(model, best, freed, cutoff)
        reformed = reformulate(sub, _chain(sub, tried))
        tried += 1
        since += 1
        small = len(freed) <= _SMALL[0] and sum(len(r.coefficients) for r in sub.rows) <= _SMALL[1]
        found = solve_neighbourhood(reformed.model, deadline, None if small else solve_one)
        if found is None:
            continue
        cleaned = clean(model, reformed.back(found), place_again=True)
        if cleaned.values is None:
            continue
        objective = model.objective_at(cleaned.values)
        if sign * (best_objective - objective) <= slack(best_objective):
            continue
        best, best_objective = cleaned.values, objective
        points.append(best)
        improved += 1
        since = 0
        last = Improvement(best, objective, cleaned.residual, name)
        if emit is not None:
            emit(last)
    return Polished(tried, improved, last, f"{patience} neighbourhoods without an improvement")


def solve_neighbourhood(
    sub: Model, deadline: float | None = None, solve_one: Callable[..., Result] | None = None
) -> list[float] | None:
    """The seam: one sub-model solved by the module; its point, or None.

    By ``solve_one`` on a pool worker when given, since a search in this
    process cannot be stopped: stopped at :data:`SUB_NODES` nodes and, with
    a deadline, at a fifth of the time left (at least 0.3 s). Without it
    (a neighbourhood too small to outlast a worker's round trip), in this
    process."""
    import brevantis

    if solve_one is not None:
        limit = None
        if deadline is not None:
            left = max(0.0, deadline - time.monotonic())
            # One neighbourhood may not take all the time left: a stopped
            # sub-search still hands back its best point.
            limit = min(left, max(_SUB_SECONDS, left * _SUB_SHARE))
        result = solve_one(sub, time_limit=limit, node_limit=SUB_NODES, polish=False)
        return result.values

    solver = brevantis.Solver()
    solver.set_verbose(False)
    solution = solver.solve(sub.to_problem())
    if not math.isfinite(solution.get_objective_value()) or int(solution.get_status()) not in (2, 4):
        return None
    return list(solution.get_values())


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


def budget_deadline(start: float) -> float:
    """Polish's own deadline without a time limit, for a solve that began at
    ``start``: twice the time it took so far, at least a second, from now.
    Patience alone can take a minute on a model of some thousand non-zeros,
    and nobody asked for that; a tiny model's polish ends by itself first."""
    now = time.monotonic()
    return now + max(BUDGET_FLOOR, BUDGET_FACTOR * (now - start))


def solve_limit(time_limit: float | None) -> float | None:
    """The time limit of the solve that polish follows."""
    return None if time_limit is None or math.isinf(time_limit) else time_limit * SOLVE_SHARE


def polished(
    model: Model,
    first: Result,
    points: Sequence[list[float]],
    *,
    deadline: float | None,
    verbose: bool = False,
    solve_one: Callable[..., Result] | None = None,
    on_improvement: Callable[[Improvement], None] | None = None,
) -> Result:
    """``first`` (a plain or portfolio solve's result) with the best point a
    polish from ``points`` found, and ``member`` saying so; ``first`` itself
    when polish found nothing better. Ctrl-C raises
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

    try:
        run = polish(model, points, deadline=deadline, emit=show, solve_one=solve_one)
    except KeyboardInterrupt:
        interrupted = first if not found else _with(first, found[-1], f"{len(found)} improvements")
        raise SolveInterrupted(dataclasses.replace(interrupted, status=Status.INTERRUPTED)) from None
    if verbose:
        print(f"Polish: {run.improved} of {run.tried} neighbourhoods improved; stopped: {run.stopped}")
    if run.last is None:
        return first
    return _with(first, run.last, f"{run.improved} of {run.tried} neighbourhoods improved")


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

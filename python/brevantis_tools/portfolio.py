"""A portfolio: the same search on several equivalent models, the best checked point.

Member 0 is the model as given, so a portfolio never answers worse than a
plain solve; the others are reformulations (:mod:`brevantis_tools.presolve`)
that the unchanged search often does better on. Each member's point is
mapped back to the model given and checked against it
(:func:`brevantis_tools.check.violation`), and its objective recomputed
there, before it can be the answer; a point that breaks the model given is
dropped whatever its member said.

Members disagree, and none of them proves anything: a member that comes
back INFEASIBLE while another finds a point says only that its search
missed it. When no member finds a point, the answer has none.

How the members run: without a time limit, in this process one after the
other when the model as given solves in a few milliseconds (a child
process would cost more than it saves); otherwise in child processes,
``workers`` at a time, each started from a thread that waits for it; or on
any
:class:`concurrent.futures.Executor`, such as a Dask cluster's
(``client.get_executor()``), which gets :func:`run_member` and plain data.

This module does not import :mod:`brevantis_tools.solve`: the solve
function comes in as ``solve_one`` (the dispatch in
:func:`brevantis_tools.solve.solve` passes itself), and goes to an executor
by reference, as any top-level function pickles.
"""

from __future__ import annotations

import concurrent.futures
import dataclasses
import math
import os
import threading
import time
from collections.abc import Callable, Sequence
from typing import Any

from .clean import clean
from .model import Model
from .presolve import PRESOLVE, Reformed, Step, reformulate
from .result import Result, Status

RECOMMENDED = 8
"""The recommended number of members (``portfolio=True``): on the public
models (``bench/portfolio.md``) 8 members find every point 16 do, at half
the cost."""

ROWS_REPEATED = 32
"""How many times a member lists the model's rows: each repair pass then
sweeps them that many times."""
NONZEROS_REPEATED = 200_000
"""Rows are repeated fewer times when the copies would hold more non-zeros
than this: each copy costs every node a sweep, and building and sending
the member costs time of its own."""
# Below this many seconds for the model as given, the members run in this
# process: a child's start-up (about 0.1 s) would outweigh their searches.
_IN_PROCESS_BELOW = 0.004
# How long past the time limit an executor's members may take to hand back
# what they found when the limit stopped them.
_GRACE = 1.0


def members(count: int, model: Model | None = None) -> list[list[Step]]:
    """The steps of the first ``count`` members of the recommended set.

    0: the model as given. 1: implied bounds, rows repeated 32 times. 2:
    the exact reductions (:data:`~brevantis_tools.presolve.PRESOLVE`), rows
    repeated 32 times. From 3 on: the reductions, then a half of the
    variables complemented and the order permuted (both seeded by the
    member's number), rows repeated 32 times. Given the model, rows are
    repeated fewer times when it is large. The model as given and member 1
    stay: on a few models the reductions lead the search to a worse point.
    """
    if count < 1:
        raise ValueError(f"a portfolio needs at least 1 member, not {count}")
    times = ROWS_REPEATED
    if model is not None:
        nonzeros = sum(len(row.coefficients) for row in model.rows)
        times = max(1, min(ROWS_REPEATED, NONZEROS_REPEATED // max(1, nonzeros)))
    plan: list[list[Step]] = [[], [("bounds", 1), ("rows", times)], [*PRESOLVE, ("rows", times)]]
    for seed in range(3, count):
        plan.append([*PRESOLVE, ("complement", seed), ("permute", seed), ("rows", times)])
    return plan[:count]


def run_member(
    solve_one: Callable[..., Any], model_data: dict[str, Any], time_limit: float | None, keep_trace: bool
) -> tuple[Any, float]:
    """One member's solve from plain data, and its seconds: what an executor runs.

    With a time limit the solve runs in a child process of wherever this
    runs (the only way to stop the module's search); without one, right
    there.
    """
    start = time.perf_counter()
    result = solve_one(Model.from_dict(model_data), time_limit=time_limit, keep_trace=keep_trace)
    return result, time.perf_counter() - start


@dataclasses.dataclass
class Member:
    """One member's run: its steps and reformulation, its solve's result (None when
    the portfolio's time was up before its turn), the point mapped back to
    the model given and its objective there when the point holds, else why
    it was dropped, and the seconds its solve took."""

    index: int
    steps: Sequence[Step]
    reformed: Reformed | None = None  # built when its turn comes
    result: Result | None = None
    point: list[float] | None = None
    objective: float | None = None
    rejected: str | None = None
    seconds: float = 0.0
    exact: bool = True  # False: the point holds digits a stopped member's trace cut short
    residual: float | None = None  # the cleaned point's, when above 1e-7


def solve_portfolio(model: Model, plan: int | Sequence[Sequence[Step]], **options: Any) -> Result:
    """Solves the members of ``plan`` (a count of the recommended set, or lists
    of steps) and returns the best checked point's result, mapped back.

    Takes the options of :func:`solve_members`, and ``points``, a list that
    gets every member's checked point. The result is the winning
    member's, with the point and objective of the model given and
    ``member`` naming the member and its reformulation; its trace
    (``keep_trace``) is the member's search, after a header naming it. With
    no point, the status is TIME_LIMIT when a limit stopped a member or kept
    one from running, ITERATION_LIMIT when the node limit stopped one, else
    INFEASIBLE.
    """
    verbose = options.pop("verbose", False)
    points = options.pop("points", None)
    outcomes = solve_members(model, plan, **options)
    if points is not None:  # every member's checked point, for a polish after
        points.extend(o.point for o in outcomes if o.point is not None)
    return _answer(model, outcomes, verbose)


def solve_members(
    model: Model,
    plan: int | Sequence[Sequence[Step]],
    *,
    solve_one: Callable[..., Any],
    time_limit: float | None = None,
    member_time_limit: float | None = None,
    workers: int | None = None,
    executor: concurrent.futures.Executor | None = None,
    keep_trace: bool = False,
    on_member: Callable[[int, int, float | None], None] | None = None,
) -> list[Member]:
    """Every member's run, each point checked against ``model``.

    ``time_limit`` bounds the whole portfolio: a member gets what is left of
    it (and at most ``member_time_limit``, except the model as given, which
    runs as a plain solve would), and a member not started by then does not
    run. Without ``member_time_limit``, the members after the model as
    given share the other ``workers - 1`` processes' time in turns: each
    gets ``time_limit * (workers - 1) / (members - 1)`` (with one worker,
    ``time_limit / (members - 1)``). ``on_member`` is called as each member
    ends, with the members ended, their number and the best objective so
    far (None before a point), from the thread that waited for it.
    """
    if isinstance(plan, bool) or isinstance(plan, int):
        plan = members(RECOMMENDED if plan is True else int(plan), model)
    if workers is None:
        workers = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 1
    if workers < 1:
        raise ValueError(f"workers must be at least 1, not {workers}")
    for limit in (time_limit, member_time_limit):
        if limit is not None and not limit >= 0:
            raise ValueError(f"time limit must be a number of seconds >= 0, not {limit!r}")
    deadline = None if time_limit is None or math.isinf(time_limit) else time.monotonic() + time_limit
    cap = None if member_time_limit is None or math.isinf(member_time_limit) else member_time_limit
    outcomes = [Member(k, steps) for k, steps in enumerate(plan)]
    if cap is None and time_limit is not None and math.isfinite(time_limit) and executor is None:
        # Without a cap of their own, the members after the model as given
        # (which may take all the time, in a process of its own) share the
        # other processes' time in turns, so the first cannot starve the rest.
        cap = time_limit * max(1, workers - 1) / max(1, len(outcomes) - 1)
    lock = threading.Lock()
    ended: list[float] = []  # the objectives of the points found so far, or nan
    sign = -1.0 if model.sense == "MAXIMIZE" else 1.0

    def finish(outcome: Member) -> None:
        _check(model, outcome)
        with lock:
            ended.append(math.nan if outcome.objective is None else outcome.objective)
            if on_member is not None:
                found = [value for value in ended if not math.isnan(value)]
                best = min(found, key=lambda value: sign * value) if found else None
                on_member(len(ended), len(outcomes), best)

    def limit_now(index: int) -> float | None:
        """The limit a member starting now gets; 0 when none is left. The
        model as given gets what a plain solve would: only the portfolio's."""
        left = None if deadline is None else max(0.0, deadline - time.monotonic())
        if cap is None or index == 0:
            return left
        return cap if left is None else min(cap, left)

    if executor is not None:
        _on_executor(model, executor, outcomes, solve_one, limit_now, deadline, keep_trace, finish)
    elif deadline is None:
        # No limit to enforce: the model as given decides where the rest run.
        _timed(model, outcomes[0], solve_one, finish, keep_trace=keep_trace)
        if cap is None and (workers == 1 or outcomes[0].seconds < _IN_PROCESS_BELOW):
            for outcome in outcomes[1:]:
                _timed(model, outcome, solve_one, finish, keep_trace=keep_trace)
        else:
            _in_children(model, outcomes[1:], solve_one, limit_now, workers, keep_trace, finish)
    else:
        _in_children(model, outcomes, solve_one, limit_now, workers, keep_trace, finish)
    return outcomes


def _in_children(
    model: Model,
    outcomes: list[Member],
    solve_one: Callable[..., Any],
    limit_now: Callable[[int], float | None],
    workers: int,
    keep_trace: bool,
    finish: Callable[[Member], None],
) -> None:
    """Each member in a child process, ``workers`` at a time.

    A thread per running member starts its child and waits for it (the
    module's search never runs in this process here, so the threads do not
    contend for the interpreter lock).
    """

    def run(outcome: Member) -> None:
        if limit_now(outcome.index) == 0.0 and outcome.index > 0:
            return  # the portfolio's time is up before this member's turn
        # Building the member counts against the time left.
        _timed(
            model, outcome, solve_one, finish,
            time_limit=lambda: limit_now(outcome.index), keep_trace=keep_trace, in_child=True,
        )  # fmt: skip

    pool = concurrent.futures.ThreadPoolExecutor(max_workers=workers)
    futures = [pool.submit(run, outcome) for outcome in outcomes]
    try:
        for future in futures:
            future.result()
    except BaseException:
        # Ctrl-C or a member's error: members not started are dropped, and
        # this thread does not wait for the running ones (they end at their
        # limit or when their search does).
        pool.shutdown(wait=False, cancel_futures=True)
        raise
    pool.shutdown()


def _on_executor(
    model: Model,
    executor: concurrent.futures.Executor,
    outcomes: list[Member],
    solve_one: Callable[..., Any],
    limit_now: Callable[[int], float | None],
    deadline: float | None,
    keep_trace: bool,
    finish: Callable[[Member], None],
) -> None:
    """Each member as :func:`run_member` on the executor; what is done by the
    deadline (and a grace for the stopped ones to report) counts."""
    futures = {}
    for o in outcomes:
        o.reformed = reformulate(model, o.steps)
        futures[executor.submit(run_member, solve_one, o.reformed.model.to_dict(), limit_now(o.index), keep_trace)] = o
    timeout = None if deadline is None else max(0.0, deadline - time.monotonic()) + _GRACE
    done, pending = concurrent.futures.wait(futures, timeout=timeout)
    for future in pending:
        future.cancel()
    for future in done:
        futures[future].result, futures[future].seconds = future.result()
        finish(futures[future])


def _timed(
    model: Model, outcome: Member, solve_one: Callable[..., Any], finish: Callable[[Member], None], **options: Any
) -> None:
    """Builds the member, solves it and finishes it; a callable time limit is read once built."""
    start = time.perf_counter()
    outcome.reformed = reformulate(model, outcome.steps)
    if callable(options.get("time_limit")):
        options["time_limit"] = options["time_limit"]()
    outcome.result = solve_one(outcome.reformed.model, **options)
    outcome.seconds = time.perf_counter() - start
    finish(outcome)


def _check(model: Model, outcome: Member) -> None:
    """Maps the member's point back and cleans and checks it against the model
    given (:func:`brevantis_tools.clean.clean`: integers exact, an objective of
    6, not 5.9999998). A stopped member's point was already rebuilt from its
    trace and checked against the member by the solve (``exact`` says
    whether its every digit is the search's).
    """
    result = outcome.result
    if result is None or result.values is None or outcome.reformed is None:
        return
    try:
        point = outcome.reformed.back(list(result.values))
    except (IndexError, ValueError) as error:  # a point of the wrong size
        outcome.rejected = f"cannot be mapped back: {error}"
        return
    # A full-precision point may break a row of the model given only by the
    # reformulated rows' own tolerance: its continuous values are placed again.
    cleaned = clean(model, point, place_again=result.exact)
    if cleaned.values is None:
        outcome.rejected = cleaned.why
        return
    outcome.point = cleaned.values
    outcome.objective = model.objective_at(cleaned.values)
    outcome.residual = cleaned.residual
    outcome.exact = result.exact


def _answer(model: Model, outcomes: list[Member], verbose: bool) -> Result:
    found = [o for o in outcomes if o.point is not None]
    sign = -1.0 if model.sense == "MAXIMIZE" else 1.0
    total = len(outcomes)
    if found:
        # The best objective; on a tie, the member listed first.
        best = min(found, key=lambda o: (sign * (o.objective or 0.0), o.index))
        assert best.reformed is not None and best.result is not None
        named = f"member {best.index} of {total}: {best.reformed.name}"
        trace = best.result.trace
        if trace is not None:
            trace = f"Portfolio {named}\n{trace}"
        if verbose:
            print(f"Portfolio: {len(found)} of {total} members found a point; the best, {named}")
        return dataclasses.replace(
            best.result, objective=best.objective, values=best.point, exact=best.exact, trace=trace, member=named,
            residual=best.residual,
        )
    ran = [o.result for o in outcomes if o.result is not None]
    statuses = {r.status for r in ran}
    if Status.TIME_LIMIT in statuses or len(ran) < total:
        status = Status.TIME_LIMIT
    elif Status.ITERATION_LIMIT in statuses:
        status = Status.ITERATION_LIMIT
    else:
        status = Status.INFEASIBLE
    template = outcomes[0].result
    if verbose:
        print(f"Portfolio: none of the {len(ran)} members that ran found a point")
    if template is None:
        raise RuntimeError("the portfolio ran no member")
    return dataclasses.replace(template, status=status, objective=None, values=None, member=None)

"""A portfolio: the same search on several equivalent models, the best checked point.

Member 0 is the model as given, so a portfolio never answers worse than a
plain solve; the others are reformulations (:mod:`brevantis_tools.presolve`)
that the unchanged search often does better on. Each member's point is
mapped back to the model given and checked against it
(:func:`brevantis_tools.clean.violation`), and its objective recomputed
there, before it can be the answer; a point that breaks the model given is
dropped whatever its member said.

Members disagree, and none of them proves anything: a member that comes
back INFEASIBLE while another finds a point says only that its search
missed it. When no member finds a point, the answer has none.

How the members run: on this process's pool of workers
(:mod:`brevantis_tools._pool`), ``workers`` at a time, all read from this
one thread; or on any :class:`concurrent.futures.Executor`, such as a Dask
cluster's (``client.get_executor()``), which gets :func:`run_member` and
plain data. Either way each member is built when its turn comes, and time
counts from the user's call: building (stopped once the time is up),
sending, reading back, recovering and checking points all count against
the time limit. A member's limit is the time left when it starts.

A member whose worker dies (killed from outside, or out of memory) costs
that member only: the others go on, the best checked point stands, and the
answer's note says which member died. Only when every member that ran died
does the portfolio raise :class:`~brevantis_tools.result.SolverProcessDied`.

How long it runs. With ``time_limit``, until the members end or the limit
does. Without one, the model as given runs as a plain solve would, to its
end, and the other members stop at the portfolio's own budget
(:data:`BUDGET_FACTOR` times the time the model as given took, at least
:data:`BUDGET_FLOOR` seconds): a portfolio then costs about twice a plain
solve, and tenths of a second on a tiny model, where a member with its rows
repeated would otherwise run to the module's node limit.

The members reach the pool (:mod:`brevantis_tools._pool`) directly; on an
executor, :func:`run_member` reaches the pool of the process it runs in.
"""

from __future__ import annotations

import collections
import concurrent.futures
import dataclasses
import math
import time
from collections.abc import Callable, Iterable, Sequence
from typing import TYPE_CHECKING, Any

from . import options
from .clean import better, clean
from .clock import WAIT_SLICE, Deadline, now
from .errors import OptionError, SolverError
from .model import Model
from .presolve import PRESOLVE, OutOfTime, Reformed, Step, reformulate, repeat_times
from .result import Progress, Result, SolveInterrupted, SolverProcessDied, Status

if TYPE_CHECKING:
    from ._pool import ChildSolve

RECOMMENDED = 8
"""The recommended number of members (``portfolio=True``): on the public
models (``bench/portfolio.md``) 8 members find every point 16 do, at half
the cost."""

ROWS_REPEATED = 32
"""How many times a member lists the model's rows: each repair pass then
sweeps them that many times (fewer on a large model:
:data:`~brevantis_tools.presolve.NONZEROS_REPEATED`)."""
BUDGET_FACTOR = 2.0
"""Without a time limit, the members other than the model as given stop
once the portfolio has run this many times as long as the model as given
took: a reformulated member's nodes cost more than the plain search's (its
rows repeated), and twice the time lets it search about as far, while the
portfolio stays within about twice a plain solve."""
BUDGET_FLOOR = 0.5
"""Without a time limit, the members other than the model as given have at
least this many seconds from the portfolio's start: enough for a tiny
model's members to be built, sent and searched on a machine whose every
core is busy (a member that takes 0.1 s on an idle core), and still
tenths of a second where a member with its rows repeated would run for
seconds."""
# How long past its deadline the portfolio waits for an executor's members
# to hand back what they found when the deadline stopped them.
_GRACE = 1.0

# Why a member's search was stopped, in the words its note uses.
_BY_TIME_LIMIT = "time limit"
_BY_OWN_LIMIT = "member time limit"
_BY_SHARE = "share"
_BY_BUDGET = "budget"
_BY_INTERRUPT = "interrupt"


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
    options.portfolio_members(count)
    times = ROWS_REPEATED if model is None else repeat_times(model, ROWS_REPEATED)
    plan: list[list[Step]] = [[], [("bounds", 1), ("rows", times)], [*PRESOLVE, ("rows", times)]]
    for seed in range(3, count):
        plan.append([*PRESOLVE, ("complement", seed), ("permute", seed), ("rows", times)])
    return plan[:count]


def run_member(
    model_data: dict[str, Any],
    deadline: float | None,
    cap: float | None,
    keep_trace: bool,
    node_limit: int | None = None,
) -> tuple[Any, float, str | None] | None:
    """One member's solve from plain data where it runs (what an executor
    runs): its result, its seconds and what stopped it (None: its search
    ended); None when ``deadline`` (a ``time.time()``) passed before it started.

    Its limit is the time left to ``deadline`` when it starts, and at most
    ``cap``. The search runs on a worker of the pool where this runs (the
    only way to stop the module's search), which dies with it.
    """
    start = time.perf_counter()
    left = None if deadline is None else deadline - time.time()
    if left is not None and left <= 0:
        return None
    limit = left if cap is None or (left is not None and left <= cap) else cap
    cause = None if limit is None else (_BY_OWN_LIMIT if limit == cap and cap != left else _BY_TIME_LIMIT)
    result = solve_on_pool(Model.from_dict(model_data), time_limit=limit, keep_trace=keep_trace, node_limit=node_limit)
    return result, time.perf_counter() - start, cause if result.status == Status.TIME_LIMIT else None


def solve_on_pool(
    model: Model, *, time_limit: float | None = None, keep_trace: bool = False, node_limit: int | None = None
) -> Result:
    """A member's solve where an executor runs it, on that process's worker
    pool: its search dies with the executor's worker, and a limit can stop it."""
    from ._pool import solve_on_worker  # looked up when it runs, in the executor's process

    return solve_on_worker(model, Deadline.after(time_limit), keep_trace=keep_trace, node_limit=node_limit)


@dataclasses.dataclass
class Member:
    """One member's run: its steps and reformulation, its solve's result (None when
    the portfolio's time was up before its turn), the point mapped back to
    the model given and its objective there when the point holds, else why
    it was dropped, the seconds its solve took, and what stopped its search
    when a limit did (``stopped_by``: ``"time limit"``, the portfolio's
    limit; ``"member time limit"``; ``"share"``, its share of the limit with
    members waiting for a worker; ``"budget"``, the portfolio's own budget
    without a limit; ``"interrupt"``, Ctrl-C); ``died`` says how its worker
    died when it did."""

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
    stopped_by: str | None = None
    limit: float | None = None  # the seconds of the limit that stopped it
    died: str | None = None  # its worker died: what the death said
    error: SolverProcessDied | None = None


class MembersInterrupted(KeyboardInterrupt):
    """Ctrl-C stopped the members; ``members`` holds every run, the stopped
    ones with what their search had found."""

    def __init__(self, runs: list[Member]) -> None:
        super().__init__("portfolio interrupted")
        self.members = runs


@dataclasses.dataclass
class Ran:
    """A portfolio's answer (``result``) and every member's checked point
    (``points``), which polish starts from."""

    result: Result
    points: list[list[float]]


def solve_portfolio(model: Model, plan: int | Sequence[Sequence[Step]], **options: Any) -> Result:
    """Solves the members of ``plan`` (a count of the recommended set, or lists
    of steps) and returns the best checked point's result, mapped back:
    :func:`run_portfolio`'s result."""
    return run_portfolio(model, plan, **options).result


def run_portfolio(model: Model, plan: int | Sequence[Sequence[Step]], **options: Any) -> Ran:
    """Solves the members of ``plan`` (a count of the recommended set, or lists
    of steps): the best checked point's result, mapped back, and every
    member's checked point.

    Takes the options of :func:`solve_members`, and ``verbose``. The result is the winning
    member's, with the point and objective of the model given and
    ``member`` naming the member and its reformulation; its trace
    (``keep_trace``) is the member's search, after a header naming it.

    Its status: TIME_LIMIT when the time limit given ended the portfolio
    (it stopped a member, or kept one from running); else the winning
    member's own when its search ended or reached a node limit; else (its
    search stopped at a limit of its own, which ``note`` says in words)
    ITERATION_LIMIT when the model as given's search reached the node
    limit, else OPTIMAL. With no point: TIME_LIMIT as above, ITERATION_LIMIT
    when a node limit stopped a member, else INFEASIBLE. Ctrl-C raises
    :class:`~brevantis_tools.result.SolveInterrupted` with the best point
    found so far, status INTERRUPTED.
    """
    verbose = options.pop("verbose", False)
    try:
        runs = solve_members(model, plan, **options)
    except MembersInterrupted as stopped:
        raise SolveInterrupted(_answer(model, stopped.members, verbose, interrupted=True)) from None
    return Ran(_answer(model, runs, verbose), [run.point for run in runs if run.point is not None])


def solve_members(
    model: Model,
    plan: int | Sequence[Sequence[Step]],
    *,
    time_limit: float | None = None,
    deadline: Deadline | None = None,
    member_time_limit: float | None = None,
    workers: int | None = None,
    executor: concurrent.futures.Executor | None = None,
    keep_trace: bool = False,
    node_limit: int | None = None,
    on_member: Callable[[int, int, float | None], None] | None = None,
) -> list[Member]:
    """Every member's run, each point checked against ``model``.

    ``time_limit`` bounds the whole portfolio, counted from now, or
    ``deadline`` (a :class:`~brevantis_tools.clock.Deadline`, the caller's
    clock) does: a member gets what is left of it
    when it starts (and at most ``member_time_limit``, except the model as
    given, which runs as a plain solve would), and a member not started by
    then does not run. Without ``member_time_limit``, when there are more
    members than ``workers`` (default: the machine's cores), a member after
    the model as given stops after its share, ``time_limit * (workers - 1)
    / (members - 1)`` (with one worker, ``time_limit / (members - 1)``),
    while members wait for a worker, so the first cannot starve the rest.
    Without ``time_limit``, the members but the model as given stop at the
    portfolio's own budget (see the module's description). ``node_limit``
    stops each member's search at that many nodes. ``on_member`` is called
    as each member ends, and when a running member's trace prints a better
    objective, with the members ended, their number and the best objective
    so far (None before any): of the points checked, and of the searches
    still running (those not checked yet).

    On ``executor``, each member is :func:`run_member`, ``workers`` (default:
    the machine's cores) at a time. Ctrl-C raises
    :class:`MembersInterrupted` with the runs so far.
    """
    if deadline is None:
        deadline = Deadline.after(options.time_limit(time_limit))
    checked = options.portfolio_members(plan)
    if checked is False:
        raise OptionError("a portfolio needs members, not False")
    if isinstance(checked, int):
        checked = members(RECOMMENDED if checked is True else checked, model)
    plan = checked
    workers = options.workers(workers)
    if workers is None:
        from ._pool import cores

        workers = cores()
    member_time_limit = options.time_limit(member_time_limit, "member time limit")
    node_limit = options.node_limit(node_limit)
    plan_ = _Plan(
        model=model,
        outcomes=[Member(k, steps) for k, steps in enumerate(plan)],
        deadline=deadline,
        cap=member_time_limit,
        workers=workers,
        keep_trace=keep_trace,
        node_limit=node_limit,
        on_member=on_member,
    )
    if plan_.cap is None and deadline.seconds is not None and len(plan_.outcomes) > workers:
        plan_.share = deadline.seconds * max(1, workers - 1) / max(1, len(plan_.outcomes) - 1)
    if executor is not None:
        _on_executor(plan_, executor)
    else:
        _on_pool(plan_)
    return plan_.outcomes


@dataclasses.dataclass
class _Plan:
    """A portfolio's members and the limits they run under."""

    model: Model
    outcomes: list[Member]
    deadline: Deadline  # the user's
    cap: float | None
    workers: int
    keep_trace: bool
    node_limit: int | None
    on_member: Callable[[int, int, float | None], None] | None
    share: float | None = None
    budget: float | None = None  # the budget's deadline, once the model as given ended
    ended: list[float] = dataclasses.field(default_factory=list)  # the objectives found, or nan
    searching: float | None = None  # the best objective a running member's trace printed

    @property
    def start(self) -> float:
        return self.deadline.start

    def better(self, left: float | None, right: float | None) -> float | None:
        if left is None or right is None:
            return right if left is None else left
        return right if better(self.model.sense, right, left) else left

    def best(self) -> float | None:
        found = None
        for value in self.ended:
            if not math.isnan(value):
                found = self.better(found, value)
        return found

    def tell(self) -> None:
        if self.on_member is not None:
            self.on_member(len(self.ended), len(self.outcomes), self.better(self.best(), self.searching))

    def progress(self, progress: Progress) -> None:
        """A running member's progress line: a better objective is told at once."""
        if progress.best is not None and self.better(self.searching, progress.best) != self.searching:
            self.searching = progress.best
            self.tell()

    def build(self, outcome: Member) -> Model | None:
        """Builds the member (``outcome.reformed``) and returns the model its
        search takes; None when the time was up before it was built.

        Rows repeated last are listed once in ``outcome.reformed.model``,
        which the point is recovered and checked against (the copies add
        nothing to a check but its time), and repeated in the model the
        search takes as the same row objects, which a pickle sends once,
        at most as many times as :func:`~brevantis_tools.presolve.repeat_times` allows.
        """
        steps = list(outcome.steps)
        times = 1
        while steps and steps[-1][0] == "rows":
            times = min(times * max(1, steps.pop()[1]), 1 << 62)
        until = self.deadline
        if self.budget is not None and self.budget < until.at:
            until = Deadline(self.start, self.budget - self.start)
        try:
            base = reformulate(self.model, steps, until)
        except OutOfTime:
            outcome.stopped_by = _BY_TIME_LIMIT if until is self.deadline else _BY_BUDGET
            outcome.limit = self.seconds_of(outcome.stopped_by)
            return None
        times = repeat_times(base.model, times)
        if times == 1:
            outcome.reformed = base
            return outcome.reformed.model
        named = ", ".join(filter(None, [base.name if steps else "", f"rows x{times}"]))
        outcome.reformed = Reformed(base.model, base.back, base.ahead, named)
        return dataclasses.replace(base.model, rows=base.model.rows * times)

    def finish(self, outcome: Member) -> None:
        _check(self.model, outcome)
        self.ended.append(math.nan if outcome.objective is None else outcome.objective)
        self.tell()

    def seconds_of(self, cause: str) -> float | None:
        """The seconds of the portfolio's limit, or of its budget, that ``cause`` names."""
        if cause == _BY_BUDGET and self.budget is not None:
            return self.budget - self.start
        return self.deadline.seconds

    def budget_seconds(self) -> float:
        """The budget without a time limit, once the model as given ended now."""
        return max(BUDGET_FLOOR, BUDGET_FACTOR * self.deadline.elapsed())

    def time_up(self, now: float, waiting: Iterable[Member]) -> bool:
        """True when the portfolio's time is up at ``now``: the members
        ``waiting`` (taken out of it) will not run, for the reason kept."""
        if self.deadline.limited and now >= self.deadline.at:
            cause = _BY_TIME_LIMIT
        elif self.budget is not None and now >= self.budget:
            cause = _BY_BUDGET
        else:
            return False
        for outcome in list(waiting):
            outcome.stopped_by, outcome.limit = cause, self.seconds_of(cause)
        if isinstance(waiting, collections.deque):
            waiting.clear()
        return True

    def stop_time(
        self, outcome: Member, started: float, waiting: bool
    ) -> tuple[float | None, str | None, float | None]:
        """When the member's search must stop, why, and the seconds of that limit."""
        limits: list[tuple[float, str, float]] = []
        if self.deadline.seconds is not None:
            limits.append((self.deadline.at, _BY_TIME_LIMIT, self.deadline.seconds))
        if outcome.index > 0:
            if self.cap is not None:
                limits.append((started + self.cap, _BY_OWN_LIMIT, self.cap))
            if self.share is not None and waiting:
                limits.append((started + self.share, _BY_SHARE, self.share))
            if self.budget is not None:
                limits.append((self.budget, _BY_BUDGET, self.budget - self.start))
        if not limits:
            return None, None, None
        return min(limits)


def _on_pool(plan: _Plan) -> None:
    """The members on this process's pool, ``workers`` at a time, read from this thread."""
    from ._pool import ChildSolve, stop, wait

    queued = collections.deque(plan.outcomes)
    running: dict[ChildSolve, tuple[Member, float]] = {}
    try:
        while queued or running:
            while queued and len(running) < plan.workers:
                if plan.time_up(now(), queued):
                    break
                outcome = queued.popleft()
                searched = plan.build(outcome)
                if searched is None:  # the time ran out while it was built
                    plan.time_up(math.inf, queued)
                    break
                assert outcome.reformed is not None
                run = ChildSolve(
                    searched, keep_trace=plan.keep_trace, node_limit=plan.node_limit, check=outcome.reformed.model,
                    progress=plan.progress if plan.on_member is not None else None,
                )  # fmt: skip
                running[run] = outcome, now()
            if not running:
                break
            stops = {run: plan.stop_time(o, started, bool(queued)) for run, (o, started) in running.items()}
            due_times = [when for when, _, _ in stops.values() if when is not None]
            wait(running, None if not due_times else max(0.0, min(WAIT_SLICE, min(due_times) - now())))
            at = now()
            due = [run for run in running if not run.ended and (when := stops[run][0]) is not None and at >= when]
            ended = [run for run in running if run.ended or run in due]
            stop(ended)
            for run in ended:
                outcome, started = running.pop(run)
                if run in due:
                    outcome.stopped_by, outcome.limit = stops[run][1], stops[run][2]
                _take(outcome, run, Status.TIME_LIMIT)
                outcome.seconds = now() - started
                plan.finish(outcome)
                if outcome.index == 0 and not plan.deadline.limited:
                    plan.budget = plan.start + plan.budget_seconds()
    except KeyboardInterrupt:
        stop(running)
        for run, (outcome, started) in running.items():
            outcome.stopped_by = _BY_INTERRUPT
            _take(outcome, run, Status.INTERRUPTED)
            outcome.seconds = now() - started
            plan.finish(outcome)
        raise MembersInterrupted(plan.outcomes) from None
    except BaseException:
        stop(running)
        raise


def _take(outcome: Member, run: ChildSolve, stopped: Status) -> None:
    """The run's result into the member; a worker that died costs the member only."""
    try:
        outcome.result = run.result(stopped)
    except SolverProcessDied as death:
        outcome.died = str(death)
        outcome.error = death


def _on_executor(plan: _Plan, executor: concurrent.futures.Executor) -> None:
    """Each member as :func:`run_member` on the executor, ``workers`` at a
    time, each built and sent when there is room for it; what is done by
    the deadline (and a grace for the stopped ones to report) counts, and
    what is still queued then is cancelled.

    Without a time limit, the model as given goes first, alone, and the
    others then get the budget its time gives as a limit of their own,
    counted from their start: an executor may take its time to start them.
    """
    # The executor's processes may be other machines': deadlines go as
    # wall-clock times.
    to_wall = time.time() - now()
    limited = plan.deadline.limited
    queued = collections.deque(plan.outcomes)
    futures: dict[concurrent.futures.Future[Any], Member] = {}
    budget: float | None = None  # seconds
    try:
        while queued or futures:
            while queued and len(futures) < plan.workers:
                if not limited and budget is None and futures:
                    break  # the model as given first: it sets the budget
                if plan.time_up(now(), queued):
                    break
                outcome = queued.popleft()
                cap = None if outcome.index == 0 else plan.cap
                if budget is not None:
                    cap = budget if cap is None else min(cap, budget)
                searched = plan.build(outcome)
                if searched is None:  # the time ran out while it was built
                    plan.time_up(math.inf, queued)
                    break
                future = executor.submit(
                    run_member, searched.to_dict(), plan.deadline.at + to_wall if limited else None,
                    cap, plan.keep_trace, plan.node_limit,
                )  # fmt: skip
                futures[future] = outcome
            if not futures:
                break
            # Waited for in slices: a long limit would overflow the wait's own clock.
            timeout = plan.deadline.wait(_GRACE) if limited else WAIT_SLICE
            done, _ = concurrent.futures.wait(futures, timeout, return_when=concurrent.futures.FIRST_COMPLETED)
            if not done:
                if limited and now() >= plan.deadline.at + _GRACE:
                    # Past the deadline and its grace: the members still out are given up.
                    plan.time_up(math.inf, futures.values())
                    break
                continue
            for future in done:
                outcome = futures.pop(future)
                try:
                    answer = future.result()
                except SolverProcessDied as death:
                    outcome.died, outcome.error = str(death), death
                    plan.finish(outcome)
                    continue
                if answer is None:  # its time was up before it started
                    plan.time_up(math.inf, [outcome])
                    continue
                outcome.result, outcome.seconds, outcome.stopped_by = answer
                if outcome.stopped_by == _BY_OWN_LIMIT:
                    by_budget = budget is not None and (plan.cap is None or budget < plan.cap)
                    outcome.stopped_by = _BY_BUDGET if by_budget else _BY_OWN_LIMIT
                    outcome.limit = budget if by_budget else plan.cap
                elif outcome.stopped_by == _BY_TIME_LIMIT and plan.deadline.seconds is not None:
                    outcome.limit = plan.deadline.seconds
                plan.finish(outcome)
                if outcome.index == 0 and not limited:
                    budget = plan.budget_seconds()
    except KeyboardInterrupt:
        raise MembersInterrupted(plan.outcomes) from None
    finally:
        for future in futures:
            future.cancel()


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
    outcome.objective = cleaned.objective
    outcome.residual = cleaned.residual
    outcome.exact = result.exact


def _answer(model: Model, outcomes: list[Member], verbose: bool, interrupted: bool = False) -> Result:
    found = [o for o in outcomes if o.point is not None]
    sign = -1.0 if model.sense == "MAXIMIZE" else 1.0
    total = len(outcomes)
    ran = [o for o in outcomes if o.result is not None]
    # The user's limit ended the portfolio: it stopped a member, or kept one from running.
    timed_out = any(o.stopped_by == _BY_TIME_LIMIT for o in outcomes)
    first = outcomes[0].result
    died = [f"member {o.index}'s search was lost: {o.died}" for o in outcomes if o.died is not None]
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
        if interrupted:
            status = Status.INTERRUPTED
        elif timed_out:
            status = Status.TIME_LIMIT
        elif best.stopped_by is None:
            status = best.result.status
        else:
            # Its own limit stopped it, not the user's: the portfolio's
            # status is the model as given's, whose search ran to its end.
            reached = first is not None and first.status == Status.ITERATION_LIMIT
            status = Status.ITERATION_LIMIT if reached else Status.OPTIMAL
        note = _joined(_stopped_note(best), best.result.note, *died)
        return dataclasses.replace(
            best.result, status=status, objective=best.objective, values=best.point, exact=best.exact,
            trace=trace, member=named, note=note,
            residual=best.residual,
        )  # fmt: skip
    statuses = {o.result.status for o in ran if o.result is not None}
    if interrupted:
        status = Status.INTERRUPTED
    elif timed_out:
        status = Status.TIME_LIMIT
    elif Status.ITERATION_LIMIT in statuses:
        status = Status.ITERATION_LIMIT
    else:
        status = Status.INFEASIBLE
    if verbose:
        print(f"Portfolio: none of the {len(ran)} members that ran found a point")
    if not ran and died:
        # Every member that ran died: the portfolio has nothing, as a solve whose one child died.
        error = next(o.error for o in outcomes if o.error is not None)
        raise SolverProcessDied(error.returncode, error.stderr)
    if first is None and ran:
        first = ran[0].result  # the model as given died: the others answer
    if first is None:
        # The model as given never ran: Ctrl-C or the time limit came first,
        # which is an answer (no point), not a fault.
        if interrupted:
            return Result(Status.INTERRUPTED, None, None)
        if timed_out:
            said = "the time limit ran out before " + ("any member's search ran" if not ran else "member 0's search ran")
            return Result(Status.TIME_LIMIT, None, None, note=said)
        raise SolverError("the portfolio ran no member")
    note = _joined(first.note, *died)
    return dataclasses.replace(first, status=status, objective=None, values=None, member=None, note=note)


def _stopped_note(outcome: Member) -> str | None:
    """Why the member's search stopped, when a limit of its own stopped it, in words."""
    limit = "" if outcome.limit is None else f" ({outcome.limit:.3g} s)"
    who = f"member {outcome.index}"
    if outcome.stopped_by == _BY_OWN_LIMIT:
        return f"{who}'s search stopped at the member time limit{limit}"
    if outcome.stopped_by == _BY_SHARE:
        return f"{who}'s search stopped after its share of the time limit{limit}, so that the members waiting could run"
    if outcome.stopped_by == _BY_BUDGET:
        return (
            f"{who}'s search stopped at the portfolio's own budget{limit}: without a time limit, "
            f"{BUDGET_FACTOR:g} times the model as given's time, at least {BUDGET_FLOOR:g} s"
        )
    return None


def _joined(*notes: str | None) -> str | None:
    said = [note for note in notes if note]
    return "; ".join(said) if said else None

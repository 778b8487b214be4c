"""brevantis_tools.portfolio through solve(portfolio=...): the best checked point, and its bounds in time."""

import concurrent.futures
import os
import re
import signal
import subprocess
import sys
import textwrap
import time
from pathlib import Path

import pytest

import limit_models
from brevantis_tools import portfolio, presolve
from brevantis_tools.check import violation
from brevantis_tools.model import Model
from brevantis_tools.portfolio import solve_members
from brevantis_tools.presolve import PRESOLVE, Reformed
from brevantis_tools.solve import Result, SolverProcessDied, solve
from sample_problems import LOOSE_ROWS
from test_tools_solve import children_of, running


def assignment(size=5):
    """Each person one task, each task one person: the model as given comes back
    INFEASIBLE (the repair's sweeps converge too slowly), a reformulation finds a point."""
    model = Model("assignment", "MINIMIZE")
    for p in range(size):
        for t in range(size):
            model.add_variable(f"x{p}{t}", "BINARY", 0.0, 1.0, float((3 * p + 5 * t) % 7 + 1))
    for p in range(size):
        model.add_row(f"person{p}", "EQUAL", 1.0, [(p * size + t, 1.0) for t in range(size)])
    for t in range(size):
        model.add_row(f"task{t}", "EQUAL", 1.0, [(p * size + t, 1.0) for p in range(size)])
    return model


def steady(trace):
    return re.sub(r"^Solve Time: .*$", "Solve Time: ...", trace, flags=re.MULTILINE)


def endless_knapsack():
    """An incumbent within a few nodes, then a tree far too big to finish."""
    model = Model("knapsack", "MAXIMIZE")
    for i in range(40):
        model.add_variable(f"item{i}", "BINARY", 0.0, 1.0, 1.0 + i * 1e-3)
    model.add_row("capacity", "LESS_EQUAL", 41.0, [(i, 2.0) for i in range(40)])
    for r in range(LOOSE_ROWS):
        model.add_row(f"loose{r}", "LESS_EQUAL", 1e9, [(r % 40, 1.0)])
    return model


def test_a_reformulation_finds_the_point_the_model_as_given_misses():
    model = assignment()
    plain = solve(model, keep_trace=True, prove=False)
    assert plain.values is None
    ended = []
    # A limit no member reaches (the budget without one is the test below's).
    runs = solve_members(model, 4, keep_trace=True, time_limit=120, on_member=lambda *a: ended.append(a))
    # Member 0 is the plain solve itself, trace and all (but the time it took).
    assert (runs[0].result.status, steady(runs[0].result.trace)) == (plain.status, steady(plain.trace))
    # Told as each member ends (and as a running one prints a better objective).
    counts = [a[0] for a in ended]
    assert counts == sorted(counts) and {1, 2, 3, 4} <= set(counts) and {a[1] for a in ended} == {4}
    assert ended[-1][2] == min(run.objective for run in runs if run.objective is not None)
    result = solve(model, portfolio=4, keep_trace=True, time_limit=120, polish=False, prove=False)
    assert result.values is not None and violation(model, result.values) is None
    assert result.objective == model.objective_at(result.values)
    assert result.member.startswith("member ") and "implied bounds" in result.member
    # The winner's search, after a line naming it.
    header, _, trace = result.trace.partition("\n")
    assert header == f"Portfolio {result.member}" and "Nodes processed" in trace


def test_plain_remains_the_default():
    model = assignment(3)
    plain, default = solve(model, keep_trace=True, portfolio=False, prove=False), solve(model, keep_trace=True, prove=False)
    assert (steady(plain.trace), plain.values, plain.member) == (steady(default.trace), default.values, None)


def test_a_point_that_breaks_the_model_is_never_reported(monkeypatch):
    """A planted reformulation whose way back is wrong, and whose wrong point
    would beat every right one."""
    model = Model("cap", "MAXIMIZE")
    x = model.add_variable("x", "INTEGER", 0.0, 10.0, 1.0)
    y = model.add_variable("y", "INTEGER", 0.0, 10.0, 1.0)
    model.add_row("cap", "LESS_EQUAL", 5.0, [(x, 1.0), (y, 1.0)])

    def faulty(m, _):
        return Reformed(m, lambda values: [v + 3.0 for v in values], list, "faulty")

    monkeypatch.setitem(presolve.STEPS, "faulty", faulty)
    runs = solve_members(model, [[], [("faulty", 0)]])
    assert runs[1].point is None and "row 'cap'" in runs[1].rejected
    result = solve(model, portfolio=[[], [("faulty", 0)]], prove=False)
    assert result.member == "member 0 of 2: as given" and result.objective == 5.0
    # With the model as given the only member left to find it, no point at all.
    alone = solve(model, portfolio=[[("faulty", 0)]], prove=False)
    assert (alone.status, alone.values, alone.member) == ("INFEASIBLE", None, None)


def test_no_member_finds_a_point():
    model = Model("parity", "MINIMIZE")
    x = model.add_variable("x", "INTEGER", 0.0, 10.0, 1.0)
    y = model.add_variable("y", "INTEGER", 0.0, 10.0, 1.0)
    model.add_row("odd", "EQUAL", 1.0, [(x, 2.0), (y, -2.0)])
    result = solve(model, portfolio=3, prove=False)
    assert (result.status, result.objective, result.values, result.member) == ("INFEASIBLE", None, None, None)


# Members as costly as the model as given (repeated rows would make this
# model's members slow to build, which is not the point here).
SAME_SIZE = [[], [("complement", 1)], [("permute", 2)], [("complement", 3), ("permute", 3)]]
HANG = 60.0
"""Seconds past which a portfolio has hung or kept no limit: the searches in
these tests run for minutes unless stopped, and a loaded machine with a
sanitized module stops them in a few seconds."""


def test_members_stopped_by_their_limits_answer_with_a_checked_point(limit_runs_out_when):
    # Each member would run for tens of seconds; the limit runs out once
    # every member, all running at once, has found a point, however busy
    # the machine.
    model = endless_knapsack()
    limit_runs_out_when(lambda reader: reader.incumbent is not None)
    workers = len(SAME_SIZE)
    runs = solve_members(model, SAME_SIZE, time_limit=600.0, workers=workers)
    assert [run.result.status for run in runs] == ["TIME_LIMIT"] * len(SAME_SIZE)
    assert all(run.point is not None for run in runs)
    result = solve(model, portfolio=SAME_SIZE, time_limit=600.0, workers=workers, prove=False)
    assert result.status == "TIME_LIMIT" and result.values is not None
    assert violation(model, result.values) is None


def test_member_time_limit_caps_each_reformulation_but_not_the_model_as_given():
    model = endless_knapsack()
    runs = solve_members(model, SAME_SIZE[:2], time_limit=2.5, member_time_limit=0.5, workers=2)
    assert [run.stopped_by for run in runs] == ["time limit", "member time limit"]
    assert [run.result.status for run in runs] == ["TIME_LIMIT", "TIME_LIMIT"]
    assert runs[1].limit == 0.5  # the limit that stopped it, not the 2.5 s


@pytest.mark.parametrize("option", [{"relax": True}, {"in_child": False}, {"progress": print}])
def test_options_a_portfolio_does_not_take(option):
    with pytest.raises(ValueError, match="portfolio (takes no|solves the model, not its relaxation)"):
        solve(assignment(3), portfolio=2, **option, prove=False)


DASK_PROGRAM = """
from distributed import Client, LocalCluster

from brevantis_tools.check import violation
from brevantis_tools.solve import solve
from test_tools_portfolio import assignment

if __name__ == "__main__":  # the workers are processes that may import this
    model = assignment()
    # A limit no member reaches: every member runs to its end, here and there.
    here = solve(model, portfolio=4, time_limit=120.0, prove=False)
    with (
        # The dashboard on a free port: 8787 may be taken by another cluster.
        LocalCluster(n_workers=1, threads_per_worker=2, dashboard_address=":0") as cluster,
        Client(cluster) as client,
    ):
        there = solve(model, portfolio=4, executor=client.get_executor(), time_limit=120.0, prove=False)
        # Without one, the members after the model as given have its budget
        # (on a loaded machine, maybe too little to find a point): no time limit.
        budget = solve(model, portfolio=4, executor=client.get_executor(), prove=False)
    print((there.objective, there.values, there.member) == (here.objective, here.values, here.member))
    print(budget.status != "TIME_LIMIT" and (budget.values is None or violation(model, budget.values) is None))
"""


def test_members_run_on_a_dask_cluster(run_python):
    # In a child interpreter: a cluster's threads and its shutdown stay out of this one.
    pytest.importorskip("distributed")
    run = run_python(DASK_PROGRAM)
    assert (run.returncode, run.stdout) == (0, b"True\nTrue\n"), run.stderr.decode()


def test_pulp_solver_takes_a_portfolio():
    pulp = pytest.importorskip("pulp")
    from brevantis_tools.pulp import BREVANTIS

    def solved(solver):
        prob = pulp.LpProblem("assignment", pulp.LpMinimize)
        x = {(p, t): prob.add_variable(f"x{p}{t}", cat=pulp.LpBinary) for p in range(5) for t in range(5)}
        prob += pulp.lpSum(((3 * p + 5 * t) % 7 + 1) * x[p, t] for p, t in x)
        for p in range(5):
            prob += pulp.lpSum(x[p, t] for t in range(5)) == 1
        for t in range(5):
            prob += pulp.lpSum(x[p, t] for p in range(5)) == 1
        prob.solve(solver)
        return prob, solver

    _, plain = solved(BREVANTIS(msg=False))
    # The plain search finds no point here; the proof beneath it finds the optimum.
    assert plain.result.proven and plain.result.objective == 8.0
    better, solver = solved(BREVANTIS(msg=False, portfolio=4, timeLimit=120))
    assert solver.result.values is not None and better.valid()
    assert solver.result.member is not None
    assert pulp.getSolverFromDict(solver.toDict()).portfolio == 4
    with pytest.raises(pulp.PulpSolverError, match="relaxation"):
        BREVANTIS(mip=False, portfolio=True)


@pytest.mark.parametrize(
    "extra, status, says",
    [
        ([], 0, '"objective": 6.0'),
        (["--portfolio", "--relax"], 2, "not its relaxation"),
        (["--portfolio", "0"], 2, "not a number of members"),
    ],
)
def test_command_line_portfolio(extra, status, says, capsys):
    from brevantis_tools.cli import main

    model = Path(__file__).resolve().parents[1] / "data" / "models" / "issue-2204.mps"
    args = ["solve", str(model), "--json", *(extra or ["--portfolio", "4", "--time-limit", "120"])]
    code = main(args) if status == 0 else pytest.raises(SystemExit, main, args).value.code
    out, err = capsys.readouterr()
    assert code == status and says in out + err
    if status == 0:
        assert "the point comes from member " in err


def test_a_stopped_members_short_digits_are_never_the_answer(monkeypatch):
    """A point a member's solve could not rebuild from its trace's six
    digits breaks an equality of the model given: it is dropped, not reported."""
    model = Model("thirds", "MAXIMIZE")
    x = model.add_variable("x", "INTEGER", 0.0, 10.0, 1.0)
    y = model.add_variable("y", "CONTINUOUS", 0.0, 10.0, 0.0)
    model.add_row("thirds", "EQUAL", 1.0, [(y, 3.0), (x, -1.0)])
    from_trace = [7.0, 2.66667]
    assert violation(model, from_trace) is not None

    def stopped(m, **options):
        return Result("TIME_LIMIT", 7.0, list(from_trace), exact=False)

    # On an executor (here, in a thread), the member's solve is this one.
    monkeypatch.setattr(portfolio, "solve_on_pool", stopped)
    with concurrent.futures.ThreadPoolExecutor(1) as executor:
        (run,) = solve_members(model, [[]], time_limit=5.0, executor=executor)
    assert run.point is None and "row 'thirds'" in run.rejected


# The limits, on the shapes they were found broken on.


@pytest.fixture(scope="module")
def executor():
    with concurrent.futures.ProcessPoolExecutor(2) as pool:
        yield pool


@pytest.mark.parametrize(
    "build, limit", [(limit_models.bigpar, 3.0), (limit_models.slowpar, 1.0)], ids=["bigpar", "slowpar"]
)
@pytest.mark.parametrize("path", ["pool", "executor"])
def test_the_time_limit_is_kept_from_the_call(build, limit, path, request):
    model = build()
    options = {"executor": request.getfixturevalue("executor")} if path == "executor" else {}
    start = time.monotonic()
    result = solve(model, portfolio=8, time_limit=limit, **options, prove=False)
    # Members the limit did not stop would run for minutes. How close to the
    # limit the portfolio ends (building, sending, reading back and checking
    # count against it) is for bench/limits.py to measure, not for a bound
    # that a loaded machine could break.
    assert time.monotonic() - start < HANG
    assert result.status == "TIME_LIMIT"
    assert result.values is None or violation(model, result.values) is None


@pytest.mark.parametrize("path", ["pool", "executor"])
def test_a_limit_that_runs_out_before_any_member_is_an_answer(path, request):
    # On a busy machine a second can pass before the first member starts.
    options = {"executor": request.getfixturevalue("executor")} if path == "executor" else {}
    result = solve(limit_models.bigpar(), portfolio=8, time_limit=0.0, **options, prove=False)
    assert (result.status, result.values) == ("TIME_LIMIT", None)
    assert result.note == "the time limit ran out before any member's search ran"


def test_an_executor_left_at_the_limit_is_not_kept_busy():
    model = limit_models.bigpar()
    start = time.monotonic()
    with concurrent.futures.ProcessPoolExecutor(2) as pool:
        solve(model, portfolio=8, time_limit=2.0, executor=pool, prove=False)
        # Members still queued were cancelled; those running stop at the limit.
    assert time.monotonic() - start < HANG  # not the minutes the members would run


def test_a_member_not_built_by_the_time_limit_does_not_run(monkeypatch):
    # Building a large model's member takes seconds: here its first step
    # outlasts the limit (the clock then reads a day later), and the steps
    # after it are not taken, nor is the member searched.
    import types

    from brevantis_tools import clock

    jumped = []
    later = types.SimpleNamespace(monotonic=lambda: time.monotonic() + (86400.0 if jumped else 0.0))

    def outlasts(model, _):
        jumped.append(True)
        return presolve.implied_bounds(model)

    monkeypatch.setitem(presolve.STEPS, "outlasts", outlasts)
    monkeypatch.setattr(clock, "time", later)
    model = limit_models.tiny_knapsack()
    runs = solve_members(model, [[], [("outlasts", 0), ("bounds", 1), ("rows", 4)]], time_limit=600.0, workers=1)
    assert jumped and (runs[1].result, runs[1].stopped_by) == (None, "time limit")


def test_rows_repeated_beyond_their_bound_are_repeated_to_it():
    # Asked 10**9 times, a two-variable model's rows ran for tens of seconds
    # in unbounded memory before the search began.
    model = Model("two", "MAXIMIZE")
    x = model.add_variable("x", "INTEGER", 0.0, 3.0, 1.0)
    model.add_row("cap", "LESS_EQUAL", 2.5, [(x, 1.0)])
    result = solve(model, portfolio=[[("rows", 10**9)]], time_limit=HANG, polish=False, prove=False)
    assert result.objective == 2.0 and result.member == f"member 0 of 1: rows x{presolve.NONZEROS_REPEATED}"


def dies_when(searched, monkeypatch, path):
    """Kills the worker of each member whose model ``searched(model)`` picks,
    as the kernel's out-of-memory killer would (on an executor, its solve
    raises what a killed worker raises); returns the solve's options."""
    if path == "pool":

        from brevantis_tools._pool import parent

        class Killed(parent.ChildSolve):
            def __init__(self, model, **options):
                super().__init__(model, **options)
                if searched(model):
                    os.kill(self.job.worker.process.pid, signal.SIGKILL)

        monkeypatch.setattr(parent, "ChildSolve", Killed)
        return {}
    real = portfolio.solve_on_pool

    def on_pool(model, **options):
        if searched(model):
            raise SolverProcessDied(-signal.SIGKILL, "")
        return real(model, **options)

    monkeypatch.setattr(portfolio, "solve_on_pool", on_pool)
    return {"executor": concurrent.futures.ThreadPoolExecutor(2)}


@pytest.mark.parametrize("path", ["pool", "executor"])
def test_a_members_death_costs_that_member_only(path, monkeypatch):
    # The member killed searches a model it cannot finish before the kill lands.
    def endless(model, _):
        return Reformed(limit_models.slowpar(), list, list, "endless")

    monkeypatch.setitem(presolve.STEPS, "endless", endless)
    options = dies_when(lambda searched: searched.name == "slowpar", monkeypatch, path)
    model = limit_models.tiny_knapsack()
    result = solve(model, portfolio=[[], [("endless", 0)]], polish=False, **options, prove=False)
    assert result.member == "member 0 of 2: as given" and violation(model, result.values) is None
    assert "member 1's search was lost: the solve's child process ended with status -9" in result.note
    # With no member left alive, nothing to answer: the death is the answer.
    with pytest.raises(SolverProcessDied):
        solve(model, portfolio=[[("endless", 0)]], polish=False, **options, prove=False)


def long_members(model):
    """The recommended members with implied bounds in place of the exact
    reductions, which drop the loose rows and end their searches at once:
    these run long."""
    return [
        [("bounds", 1), *steps[len(PRESOLVE) :]] if steps[: len(PRESOLVE)] == PRESOLVE else steps
        for steps in portfolio.members(8, model)
    ]


def test_without_a_time_limit_the_members_stop_at_the_budget():
    # As given, microseconds; members with repeated rows, the node limit.
    model = limit_models.three()
    plan = long_members(model)
    start = time.monotonic()
    runs = solve_members(model, plan)
    elapsed = time.monotonic() - start
    assert runs[0].stopped_by is None and runs[0].result.status == "OPTIMAL"
    assert {run.stopped_by for run in runs[1:]} <= {None, "budget"} and "budget" in {r.stopped_by for r in runs}
    assert all(run.limit >= portfolio.BUDGET_FLOOR for run in runs if run.stopped_by == "budget")
    assert elapsed < HANG
    result = solve(model, portfolio=8, prove=False)
    assert result.status == "OPTIMAL" and violation(model, result.values) is None


def test_a_members_own_limit_is_no_time_limit():
    """The members capped stop long before the user's limit: the answer is
    not TIME_LIMIT, and a capped winner says in words what stopped it."""
    model = limit_models.three()
    plan = long_members(model)
    result = solve(model, portfolio=plan, time_limit=60, member_time_limit=0.2, prove=False)
    assert result.status == "OPTIMAL" and violation(model, result.values) is None
    runs = solve_members(model, plan, time_limit=60, member_time_limit=0.2)
    assert "member time limit" in {run.stopped_by for run in runs} and "time limit" not in {r.stopped_by for r in runs}
    capped = next(run for run in runs if run.stopped_by == "member time limit")
    assert portfolio._stopped_note(capped) == f"member {capped.index}'s search stopped at the member time limit (0.2 s)"


USER_PROGRAM = """
import sys
sys.path.insert(0, sys.argv[1])
import limit_models
from brevantis_tools._pool import parent
from brevantis_tools.check import violation

# Says when a member's trace has shown a point: the moment to press Ctrl-C.
feed = parent.TraceReader.feed
def watched(reader, data):
    feed(reader, data)
    if reader.incumbent is not None and not watched.told:
        watched.told = True
        print("searching", flush=True)
watched.told = False
parent.TraceReader.feed = watched

model = limit_models.slowpar()
"""

PROGRAMS = {
    "solve": """
from brevantis_tools.solve import SolveInterrupted, solve
try:
    solve(model, portfolio=4, time_limit=120, prove=False)
except SolveInterrupted as stop:
    r = stop.result
    print(r.status, violation(model, r.values), r.member is not None, flush=True)
""",
    "pulp": """
import pulp
from brevantis_tools.pulp import BREVANTIS
prob = pulp.LpProblem("slowpar", pulp.LpMaximize)
x = [prob.add_variable(v.name, cat=pulp.LpBinary) for v in model.variables]
prob += pulp.lpSum(v.objective * x[j] for j, v in enumerate(model.variables))
for row in model.rows:
    prob += pulp.lpSum(c * x[j] for j, c in row.coefficients) <= row.rhs, row.name
solver = BREVANTIS(msg=False, timeLimit=120, portfolio=4)
stats = prob.solve(solver)
point = [v.varValue for v in x]
print(stats.status.name, violation(model, point), solver.result.member is not None, flush=True)
""",
}


@pytest.mark.parametrize("through", PROGRAMS)
def test_ctrl_c_during_a_portfolio_returns_the_best_checked_point(through):
    if through == "pulp":
        pytest.importorskip("pulp", minversion="4")
    with subprocess.Popen(
        [sys.executable, "-c", USER_PROGRAM + textwrap.dedent(PROGRAMS[through]), os.path.dirname(__file__)],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
    ) as user:  # fmt: skip
        assert user.stdout.readline() == "searching\n", user.kill() or user.communicate()[1]
        workers = children_of(user.pid)
        user.send_signal(signal.SIGINT)
        start = time.monotonic()
        out, err = user.communicate(timeout=60)
    assert time.monotonic() - start < HANG, err  # stopped, not run to the 120 s limit
    status = {"solve": "INTERRUPTED", "pulp": "Interrupted"}[through]
    assert out.splitlines()[-1] == f"{status} None True", err
    assert workers and not any(running(pid) for pid in workers)


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="the kernel's parent-death signal is Linux's")
def test_a_members_search_dies_with_the_executors_worker():
    model = endless_knapsack()
    with concurrent.futures.ProcessPoolExecutor(1) as pool:
        future = pool.submit(portfolio.run_member, model.to_dict(), time.time() + 120, None, False)
        (worker,) = pool._processes
        deadline = time.monotonic() + 60
        while not (searches := children_of(worker)) and time.monotonic() < deadline:
            time.sleep(0.01)  # until the member's search has started
        assert searches
        os.kill(worker, signal.SIGKILL)
        with pytest.raises(concurrent.futures.process.BrokenProcessPool):
            future.result(timeout=60)
    deadline = time.monotonic() + 10
    while any(running(pid) for pid in searches) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert not any(running(pid) for pid in searches)

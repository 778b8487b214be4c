"""brevantis_tools.portfolio through solve(portfolio=...): the best checked point, and its bounds in time."""

import re
import time
from pathlib import Path

import pytest

from brevantis_tools import presolve
from brevantis_tools.check import violation
from brevantis_tools.model import Model
from brevantis_tools.portfolio import solve_members
from brevantis_tools.presolve import Reformed
from brevantis_tools.solve import Result, solve
from sample_problems import LOOSE_ROWS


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
    plain = solve(model, keep_trace=True)
    assert plain.values is None
    ended = []
    runs = solve_members(model, 4, solve_one=solve, keep_trace=True, on_member=lambda *a: ended.append(a))
    # Member 0 is the plain solve itself, trace and all (but the time it took).
    assert (runs[0].result.status, steady(runs[0].result.trace)) == (plain.status, steady(plain.trace))
    assert [a[:2] for a in ended] == [(1, 4), (2, 4), (3, 4), (4, 4)] and ended[0][2] is None
    assert ended[-1][2] == min(run.objective for run in runs if run.objective is not None)
    result = solve(model, portfolio=4, keep_trace=True, polish=False)
    assert result.values is not None and violation(model, result.values) is None
    assert result.objective == model.objective_at(result.values)
    assert result.member.startswith("member ") and "implied bounds" in result.member
    # The winner's search, after a line naming it.
    header, _, trace = result.trace.partition("\n")
    assert header == f"Portfolio {result.member}" and "Nodes processed" in trace


def test_plain_remains_the_default():
    model = assignment(3)
    plain, default = solve(model, keep_trace=True, portfolio=False), solve(model, keep_trace=True)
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
    runs = solve_members(model, [[], [("faulty", 0)]], solve_one=solve)
    assert runs[1].point is None and "row 'cap'" in runs[1].rejected
    result = solve(model, portfolio=[[], [("faulty", 0)]])
    assert result.member == "member 0 of 2: as given" and result.objective == 5.0
    # With the model as given the only member left to find it, no point at all.
    alone = solve(model, portfolio=[[("faulty", 0)]])
    assert (alone.status, alone.values, alone.member) == ("INFEASIBLE", None, None)


def test_no_member_finds_a_point():
    model = Model("parity", "MINIMIZE")
    x = model.add_variable("x", "INTEGER", 0.0, 10.0, 1.0)
    y = model.add_variable("y", "INTEGER", 0.0, 10.0, 1.0)
    model.add_row("odd", "EQUAL", 1.0, [(x, 2.0), (y, -2.0)])
    result = solve(model, portfolio=3)
    assert (result.status, result.objective, result.values, result.member) == ("INFEASIBLE", None, None, None)


# Members as costly as the model as given (repeated rows would make this
# model's members slow to build, which is not the point here).
SAME_SIZE = [[], [("complement", 1)], [("permute", 2)], [("complement", 3), ("permute", 3)]]


@pytest.mark.parametrize("workers", [1, 2])
def test_time_limit_bounds_the_whole_portfolio(workers):
    model = endless_knapsack()
    start = time.monotonic()
    result = solve(model, portfolio=SAME_SIZE, time_limit=1.5, workers=workers)
    elapsed = time.monotonic() - start
    # Each member would run for tens of seconds; child start-up and the stop add a little.
    assert elapsed < 1.5 + 2.0
    assert result.status == "TIME_LIMIT" and result.values is not None
    assert violation(model, result.values) is None


def test_member_time_limit_caps_each_reformulation_but_not_the_model_as_given():
    model = endless_knapsack()
    runs = solve_members(model, SAME_SIZE[:2], solve_one=solve, time_limit=2.5, member_time_limit=0.5, workers=2)
    assert runs[1].seconds < 1.5 < runs[0].seconds
    assert [run.result.status for run in runs] == ["TIME_LIMIT", "TIME_LIMIT"]


@pytest.mark.parametrize("option", [{"relax": True}, {"in_child": False}, {"progress": print}])
def test_options_a_portfolio_does_not_take(option):
    with pytest.raises(ValueError, match="portfolio takes no"):
        solve(assignment(3), portfolio=2, **option)


DASK_PROGRAM = """
from distributed import Client, LocalCluster

from brevantis_tools.check import violation
from brevantis_tools.solve import solve
from test_tools_portfolio import assignment

if __name__ == "__main__":  # the workers are processes that may import this
    model = assignment()
    here = solve(model, portfolio=4)
    with (
        LocalCluster(n_workers=1, threads_per_worker=2, dashboard_address=None) as cluster,
        Client(cluster) as client,
    ):
        there = solve(model, portfolio=4, executor=client.get_executor())
        limited = solve(model, portfolio=4, executor=client.get_executor(), time_limit=30.0)
    print((there.objective, there.values, there.member) == (here.objective, here.values, here.member))
    print(limited.values is not None and violation(model, limited.values) is None)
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
    assert plain.result.values is None
    better, solver = solved(BREVANTIS(msg=False, portfolio=4))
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
    args = ["solve", str(model), "--json", *(extra or ["--portfolio", "4"])]
    code = main(args) if status == 0 else pytest.raises(SystemExit, main, args).value.code
    out, err = capsys.readouterr()
    assert code == status and says in out + err
    if status == 0:
        assert "the point comes from member " in err


def test_a_stopped_members_short_digits_are_never_the_answer():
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

    (run,) = solve_members(model, [[]], solve_one=stopped, time_limit=5.0)
    assert run.point is None and "row 'thirds'" in run.rejected

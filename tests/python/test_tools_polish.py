"""brevantis_tools.polish: neighbourhoods of the best point, each improvement checked, and its bounds in time."""

import dataclasses
import time
from pathlib import Path

import pytest

from brevantis_tools.check import TOLERANCE, violation
from brevantis_tools.clock import Deadline, now
from brevantis_tools.model import Model
from brevantis_tools.polish import polish, polished
from brevantis_tools.solve import SolverProcessDied, solve
from test_tools_portfolio import SAME_SIZE, assignment, endless_knapsack


def knapsack():
    """The plain search stops at 50; the optimum is 51 (7 + 8 + 11 = 26)."""
    model = Model("knapsack", "MAXIMIZE")
    weights, values = [12, 7, 11, 8, 9, 6, 13, 5], [24, 13, 23, 15, 16, 11, 25, 9]
    for i, value in enumerate(values):
        model.add_variable(f"x{i}", "BINARY", 0.0, 1.0, float(value))
    model.add_row("capacity", "LESS_EQUAL", 26.0, [(i, float(w)) for i, w in enumerate(weights)])
    return model


def test_polish_improves_by_more_than_the_tolerance_and_stops_by_itself():
    model = knapsack()
    plain = solve(model, prove=False)
    assert plain.objective == 50.0
    found = []
    run = polish(model, [plain.values], emit=found.append, patience=30)
    assert run.stopped == "30 neighbourhoods without an improvement" and run.tried >= 30
    assert [f.objective for f in found] == [51.0] and run.last is found[-1]
    for improvement in found:
        assert violation(model, improvement.values) is None
        assert improvement.values == [float(round(v)) for v in improvement.values]
    # Each emitted point beats the one before by more than the tolerance.
    objectives = [plain.objective] + [f.objective for f in found]
    assert all(b - a > TOLERANCE for a, b in zip(objectives, objectives[1:]))


def test_solve_names_the_polish_and_a_portfolio_brings_it():
    polished = solve(knapsack(), polish=True, prove=False)
    assert polished.objective == 51.0 and polished.member.startswith("polish after the plain solve: 1 of ")
    model = assignment()
    alone = solve(model, portfolio=4, polish=False, prove=False)
    both = solve(model, portfolio=4, prove=False)
    assert both.objective < alone.objective and violation(model, both.values) is None
    assert both.member.startswith(f"polish after {alone.member.split(':')[0]} (")


def test_polish_without_a_point_or_of_a_relaxation():
    assert polish(knapsack(), []).stopped == "no point to start from"
    with pytest.raises(ValueError, match="relaxation"):
        solve(knapsack(), relax=True, polish=True, prove=False)


@pytest.mark.parametrize("portfolio", [False, SAME_SIZE])
def test_time_limit_bounds_the_solve_and_polish_together(portfolio, limit_runs_out_when):
    # The searches would run for tens of seconds; the limit runs out once
    # each has found a point, and polish, reading the same clock from the
    # user's call, then stops too: the solve returns long before the
    # generous limit, which only catches a hang.
    model = endless_knapsack()
    limit_runs_out_when(lambda reader: reader.incumbent is not None)
    result = solve(model, portfolio=portfolio, polish=True, time_limit=600.0, workers=2, prove=False)
    assert result.status == "TIME_LIMIT"
    assert result.values is not None and violation(model, result.values) is None


@pytest.mark.parametrize(
    "started, status, objective, note",
    [
        # The limit is far off: the solve before polish stopped at its share,
        # polish at its own end; the point and the words are polish's.
        (0.0, "OPTIMAL", 51.0, "the solve before it stopped at its share of the time limit (300 s); polish stopped after "),
        # The limit has run out: polish stops at once, and says so.
        (601.0, "TIME_LIMIT", 50.0, "member 3's search stopped after its share"),
    ],
    ids=["polish ended by itself", "the limit ran out"],
)  # fmt: skip
def test_after_polish_the_status_and_note_are_polish_own(started, status, objective, note):
    model = knapsack()
    plain = solve(model, prove=False)
    first = dataclasses.replace(plain, status="TIME_LIMIT", note="member 3's search stopped after its share")
    result = polished(model, first, [plain.values], deadline=Deadline(now() - started, 600.0))
    assert (result.status, result.objective) == (status, objective)
    assert result.note.startswith(note)


def test_a_neighbourhoods_death_costs_that_neighbourhood_only(monkeypatch):
    from brevantis_tools._pool import parent

    real, calls = parent.solve_on_worker, []

    def killed_once(model, deadline, **options):
        calls.append(model)
        if len(calls) == 1:  # as a worker the out-of-memory killer took
            raise SolverProcessDied(-9, "")
        return real(model, deadline, **options)

    monkeypatch.setattr(parent, "solve_on_worker", killed_once)
    model = endless_knapsack()  # its neighbourhoods are too large for this process
    run = polish(model, [[0.0] * len(model.variables)], on_pool=True, patience=3)
    assert run.tried >= 3 and len(calls) == run.tried
    (died,) = run.died  # the first neighbourhood, and only it
    assert died.startswith("neighbourhood 1 (share ") and died.endswith("ended with status -9 and no result")


def test_pulp_and_the_command_line_take_polish(capsys):
    pulp = pytest.importorskip("pulp")
    from brevantis_tools.cli import main
    from brevantis_tools.pulp import BREVANTIS

    with pytest.raises(pulp.PulpSolverError, match="polish must be"):
        BREVANTIS(polish="yes")
    with pytest.raises(pulp.PulpSolverError, match="relaxation"):
        BREVANTIS(mip=False, polish=True)
    assert pulp.getSolverFromDict(BREVANTIS(polish=True).toDict()).polish is True
    prob = pulp.LpProblem("knapsack", pulp.LpMaximize)
    x = [prob.add_variable(f"x{i}", cat=pulp.LpBinary) for i in range(8)]
    weights, values = [12, 7, 11, 8, 9, 6, 13, 5], [24, 13, 23, 15, 16, 11, 25, 9]
    prob += pulp.lpSum(v * xi for v, xi in zip(values, x))
    prob += pulp.lpSum(w * xi for w, xi in zip(weights, x)) <= 26
    solver = BREVANTIS(polish=True)
    prob.solve(solver)
    assert pulp.value(prob.objective) == 51 and solver.result.member.startswith("polish after")
    # The log shows the improvement as a line of its own, before the summary.
    log = capsys.readouterr().out.splitlines()
    (improved,) = [n for n, text in enumerate(log) if text.split()[:2] == ["polish", "51"]]
    assert "new best: share" in log[improved] and log[-1].endswith("objective 51, proven optimal (bound 51)")
    with pytest.raises(SystemExit):
        main(["solve", "model.mps", "--relax", "--polish"])
    assert "--polish: polish improves a point of the model" in capsys.readouterr().err
    model = Path(__file__).resolve().parents[1] / "data" / "models" / "small_mip.mps"
    for extra in (["--polish"], ["--portfolio", "2", "--no-polish"], ["--portfolio", "2", "--time-limit", "30"]):
        assert main(["solve", str(model), "--json", *extra]) == 0
        assert '"objective": 3.23684' in capsys.readouterr().out

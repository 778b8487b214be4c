"""solve() proves its answers by default: the exact LP for a model without
integers, the tree over it for a MILP with the search's point as its first
cutoff; prove=False is the search alone, as before."""

from __future__ import annotations

import math
import sys
from pathlib import Path

import pytest

from brevantis_tools.answer import search
from brevantis_tools.check import violation
from brevantis_tools.model import Model
from brevantis_tools.mps import read_mps
from brevantis_tools.result import Result, result_of
from brevantis_tools.solve import SolveInterrupted, solve

highspy = pytest.importorskip("highspy")

BENCH = Path(__file__).resolve().parents[2] / "bench"
sys.path.insert(0, str(BENCH))
from portfolio import tiny_model  # noqa: E402
from test_tools_branch_bound import highs_status  # noqa: E402

MODELS = Path(__file__).resolve().parents[1] / "data" / "models"
INF = math.inf


def lp(sense="MINIMIZE", *, extra=None):
    """Minimise -x - 2y, x + y <= 4, -2 <= x - y <= 2, 0 <= x, y <= 10: the
    optimum is -7 at (1, 3), a vertex the search's repair misses."""
    model = Model("lp", sense)
    sign = -1.0 if sense == "MAXIMIZE" else 1.0
    x = model.add_variable("x", "CONTINUOUS", 0.0, 10.0, sign * -1.0)
    y = model.add_variable("y", "CONTINUOUS", 0.0, 10.0, sign * -2.0)
    model.add_row("sum", "LESS_EQUAL", 4.0, [(x, 1.0), (y, 1.0)])
    model.add_row("up", "LESS_EQUAL", 2.0, [(x, 1.0), (y, -1.0)])
    model.add_row("down", "GREATER_EQUAL", -2.0, [(x, 1.0), (y, -1.0)])
    for row in extra or []:
        model.add_row(*row)
    model.objective_constant = 0.5
    return model


def unbounded_lp():
    model = Model("ray", "MAXIMIZE")
    x = model.add_variable("x", "CONTINUOUS", 0.0, INF, 1.0)
    y = model.add_variable("y", "INTEGER", 0.0, 3.0, 0.0)
    model.add_row("r", "GREATER_EQUAL", 1.0, [(x, 1.0), (y, 1.0)])
    return model


@pytest.mark.parametrize(
    "model, status, objective",
    [
        (lp(), "OPTIMAL", -6.5),
        (lp("MAXIMIZE"), "OPTIMAL", 7.5),
        (lp(extra=[("far", "GREATER_EQUAL", 30.0, [(0, 1.0), (1, 1.0)])]), "INFEASIBLE", None),
    ],
    ids=["min", "max", "infeasible"],
)
def test_a_model_without_integers_is_answered_by_the_exact_lp(model, status, objective):
    result = solve(model)
    assert (result.status, result.objective, result.proven) == (status, objective, True)
    if objective is not None:
        assert result.source == "lp" and result.values == pytest.approx([1.0, 3.0], abs=1e-9)
        # The bound is on the model's side of the optimum, the constant included.
        past = result.bound - objective if model.sense == "MINIMIZE" else objective - result.bound
        assert result.gap < 1e-9 and past <= 1e-9
    else:
        assert result.values is None and result.bound is None


def test_an_unbounded_model_is_proven_unbounded_with_or_without_integers():
    for model in (unbounded_lp(), Model("lp only", "MAXIMIZE")):
        if not model.variables:
            model.add_variable("x", "CONTINUOUS", -INF, INF, 1.0)
        result = solve(model)
        assert (result.status, result.proven, result.values, result.bound) == ("UNBOUNDED", True, None, None)


def test_a_relaxation_is_the_lp_and_prove_false_is_the_search_alone():
    model = lp()
    model.variables[0].kind = "INTEGER"
    relaxed = solve(model, relax=True)
    assert (relaxed.status, relaxed.objective, relaxed.source) == ("OPTIMAL", -6.5, "lp")
    # prove=False answers exactly as the module's search does, with no bound or proof.
    for seed in range(40):
        model = tiny_model(seed)
        answer = search(model.to_problem())
        expected = result_of(model, answer.code, answer.objective, answer.values, None)
        got = solve(model, prove=False)
        assert got == expected and (got.bound, got.proven, got.source) == (None, False, None)


def test_proves_what_highs_proves_through_solve():
    Status = highspy.HighsModelStatus
    solved = proven = 0
    wrong, invalid = [], []
    for seed in range(400):
        model = tiny_model(seed)
        result = solve(model)
        status, optimum = highs_status(model)
        if result.values is not None and violation(model, result.values) is not None:
            invalid.append(seed)
        if result.proven and result.status == "INFEASIBLE" and status != Status.kInfeasible:
            wrong.append((seed, "infeasible", status))
        if status == Status.kOptimal:
            solved += 1
            if result.proven:
                proven += 1
                if abs(result.objective - optimum) > 1e-6 * max(1.0, abs(optimum)):
                    wrong.append((seed, result.objective, optimum))
            # The bound is never on the wrong side of the optimum (HiGHS'
            # optimum itself holds only to its tolerances).
            if result.bound is not None:
                past = optimum - result.bound if model.sense == "MAXIMIZE" else result.bound - optimum
                assert past <= 1e-6 * max(1.0, abs(optimum)), seed
    assert invalid == [] and wrong == []
    assert proven >= 0.995 * solved and solved > 100


def test_the_search_point_is_the_first_cutoff_and_says_where_it_came_from():
    # The knapsack's optimum 51: the search finds it, the tree proves it.
    model = Model("knapsack", "MAXIMIZE")
    weights, values = [12, 7, 11, 8, 9, 6, 13, 5], [24, 13, 23, 15, 16, 11, 25, 9]
    for i, (w, v) in enumerate(zip(weights, values)):
        model.add_variable(f"x{i}", "BINARY", 0.0, 1.0, float(v))
    model.add_row("weight", "LESS_EQUAL", 26.0, [(i, float(w)) for i, w in enumerate(weights)])
    plain = solve(model, prove=False)
    result = solve(model)
    assert result.proven and result.objective == 51.0 and result.bound >= 51.0 - 1e-9
    assert result.source == ("search" if plain.objective == 51.0 else "tree")
    polished = solve(model, portfolio=2)
    assert polished.proven and polished.objective == 51.0 and polished.source in ("member", "polish", "tree")


def mixed():
    """Continuous values a tree places by the LP, integers fixed."""
    model = Model("mixed", "MINIMIZE")
    n = model.add_variable("n", "INTEGER", 0.0, 10.0, 1.5)
    z = model.add_variable("z", "CONTINUOUS", 0.0, 100.0, 1.0)
    model.add_row("cover", "GREATER_EQUAL", 7.3, [(n, 2.0), (z, 1.0)])
    return model


def test_a_milps_continuous_values_hold_its_rows():
    result = solve(mixed())
    assert result.proven and result.objective == pytest.approx(5.8)
    n, z = result.values
    assert n == 3.0 and abs(2 * n + z - 7.3) <= 1e-7 * 7.3


def test_limits_answer_with_the_best_point_and_the_bound():
    model = read_mps(MODELS / "pp08a.mps")  # the tree does not close it within seconds
    # Which node first finds a point differs between the gcc and the release
    # build's rounding (past 100 in one): a thousand nodes find one in both.
    result = solve(model, node_limit=1000)
    assert result.status == "ITERATION_LIMIT" and not result.proven
    assert result.bound is not None and result.values is not None and violation(model, result.values) is None
    assert result.bound <= result.objective and result.gap > 0
    timed = solve(model, time_limit=1.0)
    assert timed.status == "TIME_LIMIT" and timed.bound is not None and not timed.proven


def test_ctrl_c_answers_with_the_best_point_and_the_bound():
    model = read_mps(MODELS / "pp08a.mps")
    seen = []

    def progress(line):
        seen.append(line)
        if line.best is not None and len(seen) > 2:
            raise KeyboardInterrupt  # as Ctrl-C lands while the tree reports

    with pytest.raises(SolveInterrupted) as stopped:
        solve(model, progress=progress)
    result = stopped.value.result
    assert result.status == "INTERRUPTED" and result.values is not None and result.bound is not None
    assert violation(model, result.values) is None and not result.proven
    # Progress streamed the best point and the bound as they came.
    assert all(p.bound is not None and p.bound <= (p.best if p.best is not None else INF) for p in seen)


def test_the_tree_improvements_stream_to_on_improvement():
    found = []
    result = solve(mixed(), on_improvement=found.append)
    assert result.proven
    assert all(i.neighbourhood == "tree" for i in found)
    if found:
        assert found[-1].objective == result.objective


def test_a_model_the_lp_refuses_keeps_the_searchs_answer_unproven():
    model = Model("huge", "MAXIMIZE")
    x = model.add_variable("x", "INTEGER", 0.0, 3.0, 1.0)
    model.add_row("cap", "LESS_EQUAL", 2.5, [(x, 1.0)])
    model.add_row("huge", "LESS_EQUAL", 1e300, [(x, 1e200)])
    result = solve(model)
    assert isinstance(result, Result) and result.objective == 2.0 and not result.proven
    assert "exact LP refuses" in result.note


def test_a_tree_that_would_branch_without_end_stops_within_its_memory(monkeypatch):
    # 2x - 2y + b = 1 over unbounded integers: b = 1 is optimal, but the tree
    # branches on x and y along the relaxation's b = 0 without end.
    from brevantis_tools import prove

    monkeypatch.setattr(prove, "MEMORY_BUDGET", 64 << 20)
    model = Model("parity", "MINIMIZE")
    b = model.add_variable("b", "INTEGER", 0.0, 1.0, 1.0)
    x = model.add_variable("x", "INTEGER", 0.0, INF, 0.0)
    y = model.add_variable("y", "INTEGER", 0.0, INF, 0.0)
    model.add_row("odd", "EQUAL", 1.0, [(x, 2.0), (y, -2.0), (b, 1.0)])
    result = solve(model)
    assert result.status == "ITERATION_LIMIT" and result.objective == 1.0 and not result.proven
    assert result.bound is not None and result.bound <= 1.0 and "memory" in result.note

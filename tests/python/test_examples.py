"""Each example runs as a user runs it. The knapsack, production plan and
assignment answers are checked against ones found independently, by
enumeration or dynamic programming; the sweep's for feasibility, integrality
and the same answers serially and in parallel."""

import importlib.util
import itertools
import math
import subprocess
import sys
from pathlib import Path
from types import ModuleType

import brevantis
import pytest

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"
TESTED = {"production_plan.py", "knapsack.py", "assignment.py", "parameter_sweep.py"}
TESTED |= {"search_tree.py"}  # its command line, in test_tools_tree.py


def run_example(name: str, *args: str) -> str:
    run = subprocess.run(
        [sys.executable, str(EXAMPLES / name), *args], capture_output=True, text=True, timeout=300
    )
    assert run.returncode == 0, run.stdout + run.stderr
    return run.stdout


def load_example(name: str) -> ModuleType:
    spec = importlib.util.spec_from_file_location(name.removesuffix(".py"), EXAMPLES / name)
    assert spec is not None and spec.loader is not None
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_every_example_has_a_test_here():
    assert {path.name for path in EXAMPLES.glob("*.py")} == TESTED


def test_production_plan_prints_the_best_plan():
    # Overtime is whatever carpentry needs beyond 24 hours; enumerate the pieces.
    plans = []
    for tables, chairs in itertools.product(range(11), repeat=2):
        overtime = max(0.0, 5 * tables + 3 * chairs - 24)
        if overtime <= 8 and tables + 3 * chairs <= 10:
            plans.append((5 * tables + 4 * chairs - 1.5 * overtime, tables, chairs, overtime))
    profit, tables, chairs, overtime = max(plans)
    assert (profit, tables, chairs, overtime) == (25, 4, 2, 2)

    out = run_example("production_plan.py", "--quiet")
    assert out.splitlines() == [
        "status:    OPTIMAL",
        f"profit:    {profit:g}",
        f"make {tables} tables and {chairs} chairs, book {overtime:g} hours of overtime",
    ]


def test_production_plan_traces_the_search_unless_quiet():
    out = run_example("production_plan.py")
    assert "------- Branch & Bound Solver -------" in out
    assert "Node 1: Branching on x1 = 2.5" in out
    assert out.endswith("make 4 tables and 2 chairs, book 2 hours of overtime\n")


def best_knapsack_value(items: list[tuple[float, float]], capacity: int) -> float:
    best = [0.0] * (capacity + 1)  # best[c]: most value within c days
    for value, weight in items:
        for c in range(capacity, int(weight) - 1, -1):
            best[c] = max(best[c], best[c - int(weight)] + value)
    return best[capacity]


def test_knapsack_chooses_the_most_valuable_features_that_fit():
    knapsack = load_example("knapsack.py")
    status, value, chosen = knapsack.choose_features(knapsack.FEATURES, knapsack.DAYS_AVAILABLE)
    assert status == brevantis.OPTIMAL
    assert sum(knapsack.FEATURES[name][1] for name in chosen) <= knapsack.DAYS_AVAILABLE
    assert sum(knapsack.FEATURES[name][0] for name in chosen) == value
    assert value == best_knapsack_value(
        list(knapsack.FEATURES.values()), int(knapsack.DAYS_AVAILABLE)
    )

    out = run_example("knapsack.py")
    assert f"chosen: {', '.join(chosen)}" in out.splitlines()


def test_assignment_gives_each_engineer_a_different_project_with_the_best_total():
    assignment = load_example("assignment.py")
    scores = assignment.SCORES
    status, total, project_of = assignment.assign(scores)
    assert status == brevantis.OPTIMAL
    assert len(set(project_of)) == len(project_of)
    assert total == sum(scores[e][p] for e, p in enumerate(project_of))
    assert total == max(
        sum(scores[e][p] for e, p in enumerate(choice))
        for choice in itertools.permutations(range(len(scores[0])), len(scores))
    )

    out = run_example("assignment.py")
    assert "total score: 24 (best of all assignments: 24)" in out


def test_parameter_sweep_gets_the_same_plans_in_parallel_and_every_plan_is_feasible():
    out = run_example("parameter_sweep.py", "--workers", "2")
    lines = out.splitlines()
    assert "same plans both ways: yes" in lines
    assert "search completed:     300 of 300 (not a proof of the best plan)" in lines
    assert any(line.startswith("2 worker processes:") and "speed-up" in line for line in lines)

    sweep = load_example("parameter_sweep.py")
    scenarios = sweep.make_scenarios()
    assert len(scenarios) == 300
    for scenario in (scenarios[0], scenarios[-1]):
        plan = sweep.solve_scenario(scenario)
        assert plan.status == int(brevantis.OPTIMAL)
        for units in plan.units:
            assert 0 <= units <= sweep.MAX_UNITS
            assert units == pytest.approx(round(units), abs=1e-6)
        for row, capacity in zip(scenario.hours, scenario.capacity):
            assert sum(h * u for h, u in zip(row, plan.units)) <= capacity + 1e-6
        assert math.isclose(
            plan.profit, sum(p * u for p, u in zip(scenario.profit, plan.units)), rel_tol=1e-9
        )

"""The branch-and-bound (brevantis_tools._lp.Tree) against HiGHS on the
benchmark's seeded tiny random MILPs, and its binding: given incumbents,
limits, callbacks and Ctrl-C."""

from __future__ import annotations

import math
import os
import random
import signal
import subprocess
import sys
import textwrap
import threading
from pathlib import Path

import pytest

from brevantis_tools import _lp
from brevantis_tools.check import violation
from brevantis_tools.model import Model

highspy = pytest.importorskip("highspy")

BENCH = Path(__file__).resolve().parents[2] / "bench"
sys.path.insert(0, str(BENCH))
from branch_bound import tree_of  # noqa: E402
from portfolio import highs_of, tiny_model  # noqa: E402

INF = math.inf


def highs_status(model: Model):
    """HiGHS' model status and proven optimum. Where its presolve leaves
    "unbounded or infeasible", a run without presolve says which."""
    lp, optimum = highs_of(model)
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.passModel(lp)
    h.run()
    if h.getModelStatus() == highspy.HighsModelStatus.kUnboundedOrInfeasible:
        h.setOptionValue("presolve", "off")
        h.clearSolver()
        h.run()
    return h.getModelStatus(), optimum


def test_proves_what_highs_proves_on_tiny_random_models():
    Status = highspy.HighsModelStatus
    count, solved, proven, wrong, invalid = 1500, 0, 0, [], []
    for seed in range(count):
        model = tiny_model(seed)
        tree, sign = tree_of(model)
        answer = tree.solve(time_limit=60.0)  # bounded only to catch a hang
        status, optimum = highs_status(model)
        if answer["x"] is not None:
            problem = violation(model, answer["x"])
            integral = all(answer["x"][j] == round(answer["x"][j])
                           for j, v in enumerate(model.variables) if v.kind != "CONTINUOUS")
            if problem or not integral:
                invalid.append((seed, problem or "integers not exactly integral"))
        if status == Status.kOptimal:
            solved += 1
            if answer["status"] == "optimal":
                proven += 1
                ours = sign * answer["objective"]
                if abs(ours - optimum) > 1e-6 * max(1.0, abs(optimum)):
                    wrong.append((seed, "objective", ours, optimum))
        if answer["status"] == "infeasible" and status != Status.kInfeasible:
            wrong.append((seed, "infeasible", status))
        if answer["status"] == "unbounded" and status not in (Status.kUnbounded, Status.kUnboundedOrInfeasible):
            wrong.append((seed, "unbounded", status))
        if answer["status"] == "optimal" and status != Status.kOptimal:
            wrong.append((seed, "optimal", status))
        assert answer["bound"] <= answer["objective"] + 1e-9 * max(1.0, abs(answer["objective"]))
    assert invalid == []
    assert wrong == []
    assert solved > 300
    assert proven >= 0.995 * solved, f"{proven} of {solved} proven"


def knapsack(**options) -> _lp.Tree:
    # maximise 10a + 13b + 7c + 8d + 6e (negated), weights 5 6 4 3 2 <= 11: 27 at b, d, e.
    return _lp.Tree(5, 1, [-10.0, -13.0, -7.0, -8.0, -6.0], [0.0] * 5, [1.0] * 5, [-INF], [11.0], [0] * 5,
                    list(range(5)), [5.0, 6.0, 4.0, 3.0, 2.0], [True] * 5, **options)


def test_given_incumbents_callbacks_and_limits():
    lines, improvements = [], []
    tree = knapsack(log=lines.append, log_seconds=0.0,
                    on_improvement=lambda x, objective, bound: improvements.append(objective))
    assert not tree.add_incumbent([0, 1, 1, 1, 1])  # too heavy
    assert tree.add_incumbent([1, 0, 0, 1, 1])  # 24
    answer = tree.solve()
    assert answer["status"] == "optimal"
    assert answer["objective"] == -27.0 and answer["x"] == [0.0, 1.0, 0.0, 1.0, 1.0]
    assert answer["gap"] <= 1e-6 and answer["bound"] <= -27.0 + 1e-9
    assert improvements[0] == -24.0 and improvements[-1] == -27.0
    assert any("gap" in line for line in lines)
    limited = knapsack(heuristics=False).solve(node_limit=1)
    assert limited["status"] == "node limit" and limited["bound"] <= -27.0
    with pytest.raises(ValueError):
        knapsack().solve(time_limit=-1.0)


def busy_knapsack(**options) -> _lp.Tree:
    """60 near-equal items: the tree is busy for minutes."""
    rng = random.Random(3)
    w = [rng.randint(1000, 1100) for _ in range(60)]
    return _lp.Tree(60, 1, [-(a + rng.random()) for a in w], [0.0] * 60, [1.0] * 60, [-INF], [sum(w) / 2],
                    [0] * 60, list(range(60)), [float(a) for a in w], [True] * 60, **options)


def test_stop_from_another_thread_answers_with_the_best_point():
    searching = threading.Event()
    tree = busy_knapsack(on_improvement=lambda x, objective, bound: searching.set())
    answers = []
    worker = threading.Thread(target=lambda: answers.append(tree.solve()))
    worker.start()
    assert searching.wait(60)  # bounded only to catch a hang
    tree.stop()
    worker.join(60)
    assert not worker.is_alive()
    assert answers[0]["status"] == "interrupted" and answers[0]["x"] is not None
    assert answers[0]["bound"] <= answers[0]["objective"]


@pytest.mark.skipif(os.name != "posix", reason="sends SIGINT")
def test_ctrl_c_answers_with_the_best_point_and_bound():
    # A knapsack of 60 near-equal items keeps the tree busy for minutes; the
    # child says when its search is under way, then gets SIGINT.
    script = textwrap.dedent(
        """
        import random, sys
        from brevantis_tools import _lp
        rng = random.Random(3)
        n = 60
        w = [rng.randint(1000, 1100) for _ in range(n)]
        seen = []
        def improved(x, objective, bound):
            if not seen:
                seen.append(1)
                print("searching", flush=True)
        t = _lp.Tree(n, 1, [-(a + rng.random()) for a in w], [0.0] * n, [1.0] * n, [-1e30], [sum(w) / 2],
                     [0] * n, list(range(n)), [float(a) for a in w], [True] * n, on_improvement=improved)
        r = t.solve()
        print(r["status"], r["x"] is not None, r["bound"] <= r["objective"], flush=True)
        """
    )
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline().strip() == "searching"
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=60)  # bounded only to catch a hang
    finally:
        child.kill()
    assert child.returncode == 0
    assert out.split() == ["interrupted", "True", "True"]

"""The exact LP (brevantis_tools.lp) beside highspy's LP, in one run.

Tiny LPs: seeded random models of 2 to 9 columns and 1 to 7 rows, every
bound shape and row sense, each built and solved from plain arrays, the
build included on both sides: brevantis_tools.lp.solve_lp_arrays (the
Python front), its compiled binding alone (brevantis_tools._lp.Solver,
the thinnest path from Python), and highspy built through its array
interface and run. Each model's time is the best of a few repeats; the
report gives medians, the 99th percentile and the ratio to highspy, and
checks that every pair of answers agrees (status, and the objective within
1e-7 (1 + |optimum|)).

The public models' relaxations (tests/data/models, read once): solve_lp
from the model against highspy passed the same relaxation and run, the
median of a few repeats each, with the optimum both find.

Run: .venv/bin/python bench/lp.py [--tiny 300] [--repeats 5]
"""

from __future__ import annotations

import argparse
import math
import random
import statistics
import sys
import time
from pathlib import Path

import highspy
import numpy as np

from brevantis_tools import _lp
from brevantis_tools.lp import solve_lp, solve_lp_arrays
from brevantis_tools.mps import read_mps

ROOT = Path(__file__).resolve().parents[1]
INF = math.inf


def tiny_lp(rng: random.Random):
    """Dense rows of a small LP with every bound shape and row sense."""
    n, m = rng.randint(2, 9), rng.randint(1, 7)
    lower, upper = [], []
    for _ in range(n):
        shape = rng.choice(("boxed", "lower", "upper", "free", "fixed"))
        a = rng.randint(-5, 5)
        lower.append(-INF if shape in ("upper", "free") else a)
        upper.append({"boxed": a + rng.randint(1, 8), "fixed": a, "upper": a}.get(shape, INF))
    rows = [[rng.choice((-3, -2, -1, 1, 2, 3, 0.5)) if rng.random() < 0.6 else 0.0 for _ in range(n)]
            for _ in range(m)]
    row_lower, row_upper = [], []
    for _ in range(m):
        sense, b = rng.choice(("le", "ge", "eq", "range")), rng.randint(-10, 10)
        row_lower.append(-INF if sense == "le" else b)
        row_upper.append({"ge": INF, "range": b + rng.randint(1, 6)}.get(sense, b))
    cost = [rng.randint(-9, 9) for _ in range(n)]
    return cost, rows, row_lower, row_upper, lower, upper


def binding(cost, rows, row_lower, row_upper, lower, upper):
    ri, ci, vi = [], [], []
    for i, row in enumerate(rows):
        for j, a in enumerate(row):
            if a:
                ri.append(i)
                ci.append(j)
                vi.append(a)
    solver = _lp.Solver(len(cost), len(rows), cost, lower, upper, row_lower, row_upper, ri, ci, vi)
    status = solver.solve()
    return status, solver.objective


def front(cost, rows, row_lower, row_upper, lower, upper):
    result = solve_lp_arrays(cost, rows, row_lower, row_upper, lower, upper)
    return result.status, result.objective


HIGHS_STATUS = {"Optimal": "optimal", "Infeasible": "infeasible", "Unbounded": "unbounded"}


def highs(cost, rows, row_lower, row_upper, lower, upper):
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    n, inf = len(cost), highspy.kHighsInf
    h.addVars(n, np.clip(np.array(lower, dtype=float), -inf, inf), np.clip(np.array(upper, dtype=float), -inf, inf))
    h.changeColsCost(n, np.arange(n, dtype=np.int32), np.array(cost, dtype=float))
    starts, index, value = [], [], []
    for row in rows:
        starts.append(len(index))
        for j, a in enumerate(row):
            if a:
                index.append(j)
                value.append(a)
    h.addRows(len(rows), np.clip(np.array(row_lower, dtype=float), -inf, inf),
              np.clip(np.array(row_upper, dtype=float), -inf, inf), len(index),
              np.array(starts, dtype=np.int32), np.array(index, dtype=np.int32), np.array(value, dtype=float))
    h.run()
    status = h.modelStatusToString(h.getModelStatus())
    return HIGHS_STATUS.get(status, status), h.getInfo().objective_function_value


def best_time(solve, lp, repeats: int) -> tuple[float, tuple]:
    times, answer = [], None
    for _ in range(repeats):
        start = time.perf_counter()
        answer = solve(*lp)
        times.append(time.perf_counter() - start)
    return min(times), answer


def percentile(values: list[float], share: float) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def tiny_table(count: int, repeats: int) -> str:
    rng = random.Random(20261218)
    lps = [tiny_lp(rng) for _ in range(count)]
    ways = {"brevantis_tools.lp (front)": front, "brevantis_tools._lp (binding)": binding,
            "highspy": highs}
    times: dict[str, list[float]] = {name: [] for name in ways}
    disagreements = 0
    for lp in lps:
        answers = {}
        for name, solve in ways.items():
            seconds, answers[name] = best_time(solve, lp, repeats)
            times[name].append(seconds)
        (ours, ours_obj), (theirs, theirs_obj) = answers["brevantis_tools.lp (front)"], answers["highspy"]
        # HiGHS may say only "infeasible or unbounded"; either proof agrees with it.
        if theirs == "Primal infeasible or unbounded":
            theirs = ours if ours in ("infeasible", "unbounded") else theirs
        if ours != theirs or (ours == "optimal" and abs(ours_obj - theirs_obj) > 1e-7 * (1 + abs(theirs_obj))):
            disagreements += 1
    reference = statistics.median(times["highspy"])
    lines = [f"Tiny LPs: {count} models (2-9 columns, 1-7 rows), build included, best of {repeats} each; "
             f"{disagreements} answers disagree with highspy's.", "",
             "| way | median | 99th percentile | highspy's median / this median |", "|---|---|---|---|"]
    for name in ways:
        median = statistics.median(times[name])
        lines.append(f"| {name} | {median * 1e6:.1f} µs | {percentile(times[name], 0.99) * 1e6:.1f} µs "
                     f"| {reference / median:.1f}x |")
    return "\n".join(lines)


def highs_relaxation(path: Path):
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.readModel(str(path))
    lp = h.getLp()
    lp.integrality_ = []
    return lp


def models_table(repeats: int) -> str:
    lines = ["Public models' relaxations (tests/data/models), the model read once, median of "
             f"{repeats} solves each:", "",
             "| model | rows x columns | brevantis LP | highspy | highspy / brevantis | optimum (both) |",
             "|---|---|---|---|---|---|"]
    for path in sorted((ROOT / "tests" / "data" / "models").glob("*.mps")):
        model = read_mps(path)
        relaxed = highs_relaxation(path)
        ours, theirs = [], []
        for _ in range(repeats):
            start = time.perf_counter()
            result = solve_lp(model)
            ours.append(time.perf_counter() - start)
            h = highspy.Highs()
            h.setOptionValue("output_flag", False)
            start = time.perf_counter()
            h.passModel(relaxed)
            h.run()
            theirs.append(time.perf_counter() - start)
        optimum = h.getInfo().objective_function_value
        agree = result.status == "optimal" and abs(result.objective - optimum) <= 1e-6 * max(1.0, abs(optimum))
        a, b = statistics.median(ours), statistics.median(theirs)
        lines.append(f"| {path.stem} | {len(model.rows)} x {len(model.variables)} | {a * 1e3:.2f} ms "
                     f"| {b * 1e3:.2f} ms | {b / a:.2f}x | {optimum:.10g}{'' if agree else ' (brevantis differs)'} |")
    return "\n".join(lines)


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tiny", type=int, default=300, help="tiny LPs (default 300)")
    parser.add_argument("--repeats", type=int, default=5, help="repeats per model (default 5)")
    args = parser.parse_args(argv)
    print(tiny_table(args.tiny, args.repeats))
    print()
    print(models_table(args.repeats))
    return 0


if __name__ == "__main__":
    sys.exit(main())

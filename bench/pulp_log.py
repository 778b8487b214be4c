"""What PuLP's msg=True (the log) costs against msg=False, solving in this process.

Each line is one model solved REPEATS times each way through the PuLP
solver, the median of each: the ratio msg=True / msg=False should stay near
1 (the log writes its header and summary and reads no trace). For scale,
the last column is trace=True, whose node-by-node trace the module writes
with a flush a line. Run: python bench/pulp_log.py
"""

from __future__ import annotations

import argparse
import contextlib
import io
import statistics
import time

import pulp

from brevantis_tools.pulp import BREVANTIS


def near_equal(n: int) -> pulp.LpProblem:
    """Half of n binaries with near-equal values: every relaxation sits just
    above the best point, so the search takes thousands of nodes."""
    prob = pulp.LpProblem(f"near{n}", pulp.LpMaximize)
    x = [prob.add_variable(f"x{i}", 0, 1, pulp.LpInteger) for i in range(n)]
    prob += pulp.lpSum((1 + i * 1e-3) * x[i] for i in range(n))
    prob += pulp.lpSum(2 * x[i] for i in range(n)) <= n + 1, "capacity"
    return prob


def rota(n: int) -> pulp.LpProblem:
    """Cover each of n shifts by four overlapping integer staff counts."""
    prob = pulp.LpProblem(f"rota{n}", pulp.LpMinimize)
    x = [prob.add_variable(f"x{i}", 0, 10, pulp.LpInteger) for i in range(n)]
    prob += pulp.lpSum((1 + (i * 7) % 5) * x[i] for i in range(n))
    for r in range(n):
        prob += pulp.lpSum(x[(r + k) % n] for k in range(4)) >= 3 + r % 3, f"cover{r}"
    return prob


def seconds(make, repeats: int, **options) -> float:
    times = []
    for _ in range(repeats):
        prob = make()
        with contextlib.redirect_stdout(io.StringIO()):
            start = time.perf_counter()
            prob.solve(BREVANTIS(**options))
            times.append(time.perf_counter() - start)
    return statistics.median(times)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()
    print(f"{'model':<10} {'msg=False':>10} {'msg=True':>10} {'ratio':>6} {'trace=True':>11}")
    for name, make in [("rota30", lambda: rota(30)), ("near12", lambda: near_equal(12)),
                       ("near16", lambda: near_equal(16)), ("near20", lambda: near_equal(20))]:
        quiet = seconds(make, args.repeats, msg=False)
        logged = seconds(make, args.repeats, msg=True)
        traced = seconds(make, 1, trace=True)
        print(f"{name:<10} {quiet:>9.4f}s {logged:>9.4f}s {logged / quiet:>6.2f} {traced:>10.3f}s")


if __name__ == "__main__":
    main()

"""The exact LP (brevantis_tools.lp) against HiGHS: seeded random LPs of
every bound shape and row sense (scipy's linprog), the public models'
relaxations (highspy), the proofs it returns, and bad input."""

from __future__ import annotations

import math
import random
from pathlib import Path

import pytest

from brevantis_tools.lp import LpError, solve_lp, solve_lp_arrays
from brevantis_tools.model import Model
from brevantis_tools.mps import read_mps

scipy_optimize = pytest.importorskip("scipy.optimize")

MODELS = Path(__file__).resolve().parents[1] / "data" / "models"
INF = math.inf
TOL = 1e-7


def random_lp(rng: random.Random, n: int, m: int, density: float):
    """Columns of every bound shape, rows of every sense (<=, >=, =, ranged, free)."""
    shapes = ["boxed", "lower", "upper", "free", "fixed"]
    lower, upper = [], []
    for _ in range(n):
        shape = rng.choice(shapes)
        a = rng.randint(-5, 5)
        lower.append({"boxed": a, "lower": a, "upper": -INF, "free": -INF, "fixed": a}[shape])
        upper.append({"boxed": a + rng.randint(0, 8), "lower": INF, "upper": a, "free": INF, "fixed": a}[shape])
    rows = [[rng.choice([-3, -2, -1, 1, 2, 3, 0.5, 7]) if rng.random() < density else 0.0 for _ in range(n)]
            for _ in range(m)]
    row_lower, row_upper = [], []
    for _ in range(m):
        sense = rng.choice(["le", "ge", "eq", "range", "free"])
        b = rng.randint(-10, 10)
        row_lower.append({"le": -INF, "ge": b, "eq": b, "range": b, "free": -INF}[sense])
        row_upper.append({"le": b, "ge": INF, "eq": b, "range": b + rng.randint(0, 6), "free": INF}[sense])
    cost = [rng.randint(-9, 9) for _ in range(n)]
    return cost, rows, row_lower, row_upper, lower, upper


def highs(cost, rows, row_lower, row_upper, lower, upper):
    a_ub, b_ub, a_eq, b_eq = [], [], [], []
    for row, lo, up in zip(rows, row_lower, row_upper):
        if lo == up:
            a_eq.append(row)
            b_eq.append(lo)
            continue
        if up < INF:
            a_ub.append(row)
            b_ub.append(up)
        if lo > -INF:
            a_ub.append([-a for a in row])
            b_ub.append(-lo)
    result = scipy_optimize.linprog(
        cost, A_ub=a_ub or None, b_ub=b_ub or None, A_eq=a_eq or None, b_eq=b_eq or None,
        bounds=list(zip([None if v == -INF else v for v in lower], [None if v == INF else v for v in upper])),
        method="highs",
    )
    if result.status in (2, 3) and any(cost):
        # HiGHS' presolve may say only "infeasible or unbounded", which scipy
        # reports as infeasible: the same rows without a cost tell them apart.
        feasible = highs([0] * len(cost), rows, row_lower, row_upper, lower, upper).status == 0
        result.status = 3 if feasible else 2
    return result


def violation(rows, row_lower, row_upper, lower, upper, x):
    worst = 0.0
    for j, v in enumerate(x):
        worst = max(worst, lower[j] - v, v - upper[j])
    for row, lo, up in zip(rows, row_lower, row_upper):
        act = sum(a * v for a, v in zip(row, x))
        worst = max(worst, lo - act, act - up)
    return worst


def farkas_holds(rows, row_lower, row_upper, lower, upper, y):
    z = [sum(rows[i][j] * y[i] for i in range(len(rows))) for j in range(len(lower))]
    box_max = sum(zj * (upper[j] if zj > 0 else lower[j]) for j, zj in enumerate(z) if abs(zj) > 1e-11)
    rows_min = sum(yi * (row_lower[i] if yi > 0 else row_upper[i]) for i, yi in enumerate(y) if yi != 0)
    return box_max < rows_min - 1e-9


def ray_holds(cost, rows, row_lower, row_upper, lower, upper, r):
    if sum(c * v for c, v in zip(cost, r)) >= -TOL:
        return False
    if any((lower[j] > -INF and v < -TOL) or (upper[j] < INF and v > TOL) for j, v in enumerate(r)):
        return False
    for row, lo, up in zip(rows, row_lower, row_upper):
        act = sum(a * v for a, v in zip(row, r))
        if (lo > -INF and act < -TOL) or (up < INF and act > TOL):
            return False
    return True


SIZES = [(1, 1, 1.0), (3, 2, 0.8), (6, 4, 0.6), (9, 7, 0.5), (25, 15, 0.3), (60, 40, 0.15)]


@pytest.mark.parametrize("n, m, density", SIZES, ids=[f"{n}x{m}" for n, m, _ in SIZES])
def test_random_lps_agree_with_highs(n, m, density):
    rng = random.Random(n * 1000 + m)
    statuses = {"optimal": 0, "infeasible": 0, "unbounded": 0}
    for trial in range(150):
        lp = random_lp(rng, n, m, density)
        ours = solve_lp_arrays(*lp[:4], *lp[4:])
        theirs = highs(*lp)
        expected = {0: "optimal", 2: "infeasible", 3: "unbounded"}[theirs.status]
        where = f"trial {trial}"
        assert ours.status == expected, where
        statuses[expected] += 1
        if expected == "optimal":
            assert abs(ours.objective - theirs.fun) <= TOL * (1 + abs(theirs.fun)), where
            assert violation(lp[1], lp[2], lp[3], lp[4], lp[5], ours.x) <= TOL, where
            if ours.bound is not None:
                assert ours.bound <= ours.objective + 1e-9 * (1 + abs(ours.objective)), where
        elif expected == "infeasible":
            assert farkas_holds(lp[1], lp[2], lp[3], lp[4], lp[5], ours.farkas), where
        else:
            assert ray_holds(*lp, ours.ray), where
    assert statuses["optimal"] > 10, statuses

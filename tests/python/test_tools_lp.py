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


@pytest.mark.parametrize("path", sorted(MODELS.glob("*.mps")), ids=lambda p: p.stem)
def test_public_models_relaxations_reach_highs_lp_optimum(path):
    highspy = pytest.importorskip("highspy")
    highs_lp = highspy.Highs()
    highs_lp.setOptionValue("output_flag", False)
    highs_lp.readModel(str(path))
    relaxed = highs_lp.getLp()
    relaxed.integrality_ = []
    highs_lp.passModel(relaxed)
    highs_lp.run()
    assert highs_lp.getModelStatus() == highspy.HighsModelStatus.kOptimal
    optimum = highs_lp.getInfo().objective_function_value
    model = read_mps(path)
    result = solve_lp(model)
    assert result.status == "optimal"
    assert abs(result.objective - optimum) <= 1e-6 * max(1.0, abs(optimum))
    rows = [[0.0] * len(model.variables) for _ in model.rows]
    for i, row in enumerate(model.rows):
        for j, a in row.coefficients:
            rows[i][j] = a
    row_lower = [r.rhs if r.sense != "LESS_EQUAL" else -INF for r in model.rows]
    row_upper = [r.rhs if r.sense != "GREATER_EQUAL" else INF for r in model.rows]
    lower = [max(v.lower, 0.0) if v.kind == "BINARY" else v.lower for v in model.variables]
    upper = [min(v.upper, 1.0) if v.kind == "BINARY" else v.upper for v in model.variables]
    assert violation(rows, row_lower, row_upper, lower, upper, result.x) <= TOL
    if result.bound is not None:
        sign = -1 if model.sense == "MAXIMIZE" else 1
        assert sign * result.bound <= sign * result.objective


def test_maximisation_answers_in_the_models_sense():
    model = Model(sense="MAXIMIZE")
    x = model.add_variable("x", lower=0, upper=10, objective=1)
    y = model.add_variable("y", lower=0, upper=10, objective=2)
    model.add_row("cap", "LESS_EQUAL", 4, [(x, 1), (y, 1)])
    model.add_row("lo", "GREATER_EQUAL", -2, [(x, 1), (y, -1)])
    model.add_row("hi", "LESS_EQUAL", 2, [(x, 1), (y, -1)])
    model.objective_constant = 0.5
    result = solve_lp(model)
    assert result.status == "optimal"
    assert result.objective == pytest.approx(7.5)
    assert result.x == pytest.approx([1, 3])
    # d = c - A^T y in the model's own sense, and the bound is above.
    assert result.duals == pytest.approx([1.5, -0.5, 0.0])
    assert result.reduced_costs == pytest.approx([0.0, 0.0], abs=1e-12)
    assert result.bound is not None and 7.5 <= result.bound <= 7.5 + 1e-9


@pytest.mark.parametrize("maximize", [False, True])
def test_free_columns_with_rounded_data_get_a_bound_in_either_sense(maximize):
    # Pyomo's and CVXPY's variables are free unless bounded, and their data
    # rarely small integers: the duals leave each free column's reduced cost
    # at rounding noise, and only duals computed exactly bound the optimum.
    rng = random.Random(5)
    sign = -1 if maximize else 1
    proven = 0
    for _ in range(40):
        n = rng.randint(2, 5)
        rows = [[rng.gauss(0, 3) for _ in range(n)] for _ in range(n + rng.randint(1, 3))]
        centre = [rng.gauss(0, 1) for _ in range(n)]
        middle = [sum(a * x for a, x in zip(row, centre)) for row in rows]
        lower = [v - rng.uniform(0.1, 2) for v in middle]
        upper = [v + rng.uniform(0.1, 2) for v in middle]
        cost = [rng.gauss(0, 1) for _ in range(n)]
        result = solve_lp_arrays(cost, rows, lower, upper, [-INF] * n, [INF] * n, maximize=maximize)
        if result.status != "optimal":
            continue
        # The bound is the exact optimum's, rounded outward; the objective is
        # the rounded point's, which rounding may put either side of it.
        assert result.bound is not None
        assert sign * result.bound <= sign * result.objective + 1e-12 * (1 + abs(result.objective))
        assert result.bound == pytest.approx(result.objective, rel=1e-9, abs=1e-9)
        proven += 1
    assert proven >= 20


@pytest.mark.parametrize("seed", range(6))
def test_the_rational_simplex_reaches_highs_answer_from_a_slack_basis(seed):
    # The exact bound's second way, pivoting from a basis far from the
    # optimum: every row basic, every column at a bound. It answers only
    # with an exact optimum, so it agrees with HiGHS' or gives None.
    from brevantis_tools._exact import AT_LOWER, AT_UPPER, BASIC, FREE, exact_optimum

    rng = random.Random(seed)
    reached = 0
    for _ in range(50):
        cost, rows, row_lower, row_upper, lower, upper = random_lp(rng, rng.randint(2, 7), rng.randint(1, 6), 0.6)
        triplets = [(i, j, a) for i, row in enumerate(rows) for j, a in enumerate(row) if a]
        cols = [AT_LOWER if lo > -INF else AT_UPPER if up < INF else FREE for lo, up in zip(lower, upper)]
        lp = (cost, lower, upper, row_lower, row_upper, *zip(*triplets), 0.0) if triplets else None
        if lp is None:
            continue
        optimum = exact_optimum(lp, (cols, [BASIC] * len(rows)))
        theirs = highs(cost, rows, row_lower, row_upper, lower, upper)
        if theirs.status != 0:
            assert optimum is None
            continue
        assert optimum == pytest.approx(theirs.fun, rel=1e-9, abs=1e-9)
        reached += 1
    assert reached >= 5


def test_a_binary_is_relaxed_within_0_and_1_and_limits_are_kept():
    model = Model()
    b = model.add_variable("b", kind="BINARY", lower=-5, upper=5, objective=-1)
    assert solve_lp(model).x == [1.0]
    lines = []
    model.add_variable("c", lower=0, upper=4, objective=-1)
    model.add_row("r", "LESS_EQUAL", 3, [(b, 1), (1, 1)])
    assert solve_lp(model, iteration_limit=0).status == "iteration limit"
    assert solve_lp(model, time_limit=0).status == "time limit"
    assert solve_lp(model, log=lines.append).status == "optimal"
    assert len(lines) == 1 and lines[0].startswith("LP optimal: objective -3")


BAD = [
    ("nan coefficient", [[math.nan]], [0], [1], None, None, "column 0 has coefficient nan in row 0"),
    ("infinite coefficient", [[INF]], [0], [1], None, None, "column 0 has coefficient inf in row 0"),
    ("huge coefficient", [[1e300]], [0], [1], None, None, "column 0 has coefficient 1e+300 in row 0"),
    ("nan bound", [[1]], [0], [1], [math.nan], None, "column 0 has a NaN bound"),
    ("crossed bounds", [[1]], [0], [1], [2], [1], "column 0 has lower bound 2 above its upper bound 1"),
    ("crossed row", [[1]], [3], [1], None, None, "row 0 has lower bound 3 above its upper bound 1"),
    ("short row", [[1, 2]], [0], [1], None, None, "row 0 has 2 coefficients for 1 columns"),
]


@pytest.mark.parametrize("name, rows, rl, ru, lower, upper, message", BAD, ids=[b[0] for b in BAD])
def test_bad_input_gets_an_error_naming_where(name, rows, rl, ru, lower, upper, message):
    with pytest.raises(LpError, match=message.replace("+", r"\+")):
        solve_lp_arrays([1.0], rows, rl, ru, lower, upper)


def test_empty_models_and_empty_rows_get_their_status():
    assert solve_lp_arrays([], [], [], []).status == "optimal"
    assert solve_lp_arrays([], [[]], [1], [2]).status == "infeasible"
    assert solve_lp_arrays([-1.0], [], [], []).status == "unbounded"
    # Bounds of 1e300 are read as infinite, as the modelling layers write them.
    result = solve_lp_arrays([-1.0], [[1.0]], [-1e300], [4], [0], [1e300])
    assert (result.status, result.x) == ("optimal", [4.0])


def test_triplets_give_the_same_answer_as_dense_rows_and_a_later_one_wins():
    dense = solve_lp_arrays([-1, -2], [[1, 1], [1, -1]], [-INF, -2], [4, 2], [0, 0], [10, 10])
    sparse = solve_lp_arrays([-1, -2], None, [-INF, -2], [4, 2], [0, 0], [10, 10],
                             triplets=([0, 0, 1, 1, 1], [0, 1, 0, 1, 1], [1, 1, 1, 5, -1]))
    assert (sparse.status, sparse.objective, sparse.x) == (dense.status, dense.objective, dense.x) == (
        "optimal", -7.0, [1.0, 3.0])
    with pytest.raises(LpError, match="either dense as rows or as triplets"):
        solve_lp_arrays([1.0], [[1.0]], [0], [1], triplets=([0], [0], [1.0]))


LOAD_ORDER = """
import math, sys
for name in sys.argv[1:]:
    __import__(name)
import brevantis
from brevantis_tools import _lp
problem = brevantis.Problem("p", brevantis.ObjectiveType.MINIMIZE)
errors = []
for call in (lambda: problem.set_variable_bounds(5, 0, 1),
             lambda: _lp.Solver(1, 1, [1.0], [0.0], [1.0], [0.0], [1.0], [0], [0], [math.nan])):
    try:
        call()
    except Exception as error:
        errors.append(type(error).__name__)
print(errors)
"""


@pytest.mark.parametrize("first", ["brevantis", "brevantis_tools._lp"])
def test_each_module_raises_its_own_errors_whichever_loads_first(first):
    # In the release each module carries its own C++ runtime: were their
    # pybind11 records shared, the first one loaded would turn the other's
    # exceptions into "unknown exception" RuntimeErrors.
    import subprocess
    import sys

    run = subprocess.run([sys.executable, "-c", LOAD_ORDER, first], capture_output=True, text=True, check=True)
    assert run.stdout.strip() == "['IndexError', 'ValueError']"

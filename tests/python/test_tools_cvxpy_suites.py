"""CVXPY's standard LP and MIP test problems, run against BREVANTIS as CVXPY runs them
against its solvers (cvxpy.tests.solver_test_helpers), duals included.

Each test's class, in the table below, is checked as layer_suites.py says:
it passes, or it needs a feature brevantis lacks. lp_7 needs the
multiprecision solver sdpap, and is left out; mi_lp_7, which CVXPY uses
for its solvers' time limits, is run with one here.
"""

import pytest

cp = pytest.importorskip("cvxpy")
from cvxpy.tests import solver_test_helpers as helpers  # noqa: E402
from cvxpy.tests.solver_test_helpers import StandardTestInfeasibleProblems, StandardTestLPs  # noqa: E402

import brevantis_tools.cvxpy as adapter  # noqa: E402
from layer_suites import PASSED, check_class  # noqa: E402

# test: its class. LPs pass with their duals (and, infeasible, their Farkas
# certificates), MIPs proven optimal.
TABLE = {
    **{f"test_lp_{number}": PASSED for number in range(7)},
    "test_lp_bound_attr": PASSED,
    **{f"test_mi_lp_{number}": PASSED for number in range(7)},
    "test_lp_ineq_constraints": PASSED,
    "test_lp_eq_constraints": PASSED,
}


def run(name):
    if name in ("test_lp_ineq_constraints", "test_lp_eq_constraints"):
        return lambda: getattr(StandardTestInfeasibleProblems, name)(adapter.BREVANTIS())
    return lambda: getattr(StandardTestLPs, name)(adapter.BREVANTIS())


@pytest.mark.parametrize("name", TABLE)
def test_cvxpys_own_test(name):
    check_class(run(name), TABLE[name])


@pytest.mark.filterwarnings("ignore:Solution may be inaccurate")
def test_cvxpys_time_limit_problem_answers_at_its_limit_with_a_checked_point_or_none():
    # CVXPY checks only that its solvers take a time limit here. At the limit
    # a point is USER_LIMIT, as CVXPY's HiGHS interface says, and holds;
    # without one, CVXPY's SolverError, as its SCIPY interface answers.
    sth = helpers.mi_lp_7()
    try:
        sth.solve(solver=adapter.BREVANTIS(), time_limit=1)
    except cp.error.SolverError:
        assert sth.prob.solver_stats is None or sth.prob.status == cp.SOLVER_ERROR
        return
    assert sth.prob.status in (cp.OPTIMAL, cp.USER_LIMIT)
    for constraint in sth.prob.constraints:
        assert constraint.violation().max() <= 1e-6


def test_the_table_covers_cvxpys_lp_and_mip_problems():
    # Made for CVXPY 1.9.4's StandardTestLPs: another release needs it read again.
    standard = {name for name in vars(StandardTestLPs) if name.startswith("test_")} - {"test_lp_7"}
    assert standard <= set(TABLE)

"""CVXPY's standard LP and MIP test problems, run against BREVANTIS as CVXPY runs them
against its solvers (cvxpy.tests.solver_test_helpers), without duals, as
CVXPY runs its solvers that have none.

Each test's class, in the table below, is checked as layer_suites.py says:
it passes; or it fails on the honest status only; or on the relaxation's
answer (HiGHS, given the model the class built, passes it); or it needs
what brevantis does not offer (duals). No test fails on the class.
"""

import pytest

cp = pytest.importorskip("cvxpy")
from cvxpy.tests.solver_test_helpers import StandardTestInfeasibleProblems, StandardTestLPs  # noqa: E402

import brevantis_tools.cvxpy as adapter  # noqa: E402
from brevantis_tools.result import Status  # noqa: E402
from layer_suites import HONEST, NOT_OFFERED, PASSED, RELAXATION, check_class, raised_at  # noqa: E402

# CVXPY's words for a proof, in place of the adapter's.
PROVEN = {
    "STATUSES": {
        **adapter.STATUSES,
        Status.OPTIMAL: cp.OPTIMAL,
        Status.INFEASIBLE: cp.INFEASIBLE,
    }
}

# test: (its class, why)
TABLE = {
    "test_lp_0": (PASSED, ""),
    "test_lp_1": (PASSED, ""),
    "test_lp_2": (RELAXATION, "a point with objective -9.5 where the optimum is -99.5"),
    "test_lp_3": (RELAXATION, "a point for an unbounded problem"),
    "test_lp_4": (PASSED, "infeasible: CVXPY checks only the value, inf"),
    "test_lp_5": (RELAXATION, "no point found for a feasible problem"),
    "test_lp_6": (RELAXATION, "a point for an unbounded problem"),
    "test_lp_bound_attr": (PASSED, ""),
    "test_mi_lp_0": (RELAXATION, "no point found for a feasible problem"),
    "test_mi_lp_1": (PASSED, ""),
    "test_mi_lp_2": (RELAXATION, "a point with objective 2220 where the optimum is 8373"),
    "test_mi_lp_3": (PASSED, ""),
    "test_mi_lp_4": (PASSED, ""),
    "test_mi_lp_5": (PASSED, ""),
    "test_mi_lp_6": (PASSED, ""),
    "test_lp_ineq_constraints": (NOT_OFFERED, "status INFEASIBLE_INACCURATE, then an infeasibility certificate (duals)"),
    "test_lp_eq_constraints": (NOT_OFFERED, "status INFEASIBLE_INACCURATE, then an infeasibility certificate (duals)"),
}
# lp_7 needs the multiprecision solver sdpap; the tests of duals run with duals=False.
WITH_DUALS = {"test_lp_0", "test_lp_1", "test_lp_2", "test_lp_5", "test_lp_6", "test_lp_bound_attr"}


def run(name):
    if name in ("test_lp_ineq_constraints", "test_lp_eq_constraints"):
        return lambda: getattr(StandardTestInfeasibleProblems, name)(adapter.BREVANTIS())
    options = {"duals": False} if name in WITH_DUALS else {}
    return lambda: getattr(StandardTestLPs, name)(adapter.BREVANTIS(), **options)


@pytest.mark.filterwarnings("ignore:Solution may be inaccurate")
@pytest.mark.parametrize("name", TABLE)
def test_cvxpys_own_test(name):
    expected, _ = TABLE[name]
    check_class(run(name), expected, adapter=adapter, proven=PROVEN,
                not_offered=lambda error: raised_at(error, "dual"))


def test_the_table_covers_cvxpys_lp_and_mip_problems():
    # Made for CVXPY 1.9.4's StandardTestLPs: another release needs it read again.
    standard = {name for name in vars(StandardTestLPs) if name.startswith("test_")} - {"test_lp_7"}
    assert standard <= set(TABLE)

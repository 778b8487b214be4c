"""Pyomo's own solver tests (pyomo.contrib.solver.tests.solvers.test_solvers), run
against the brevantis solver where they take a direct MIP solver.

Pyomo writes each test once and runs it for every solver in its lists; the
tests here are the ones it runs for its direct (not persistent) Gurobi
interface, the MIP solver of that interface most like this one, called
with the brevantis class in its place. The legacy interface's tests look
the solver up as NAME + "_v2", registered here for them.

Each test's class, in the table below, is checked as layer_suites.py says:
it passes; or it fails on the honest status only (Pyomo's tests keep
raise_exception_on_nonoptimal_result at its default, so every test that
solves without setting it raises NoOptimalSolutionError); or on the
relaxation's answer (HiGHS, given the model the class built, passes it);
or it needs what brevantis does not offer (duals, reduced costs, a model
that is not linear). No test fails on the class.
"""

import unittest

import pytest

pytest.importorskip("pyomo")
pytest.importorskip("parameterized")
from pyomo.contrib.solver.common.results import SolutionStatus, TerminationCondition  # noqa: E402
from pyomo.contrib.solver.common.util import NoDualsError, NoReducedCostsError  # noqa: E402
from pyomo.contrib.solver.tests.solvers import test_solvers as suite  # noqa: E402
from pyomo.opt.base.solvers import LegacySolverFactory  # noqa: E402

import brevantis_tools.pyomo as adapter  # noqa: E402
from brevantis_tools.result import Status  # noqa: E402
from layer_suites import HONEST, NOT_OFFERED, PASSED, RELAXATION, check_class  # noqa: E402

PROVEN = {
    "TERMINATIONS": {
        **adapter.TERMINATIONS,
        Status.OPTIMAL: TerminationCondition.convergenceCriteriaSatisfied,
        Status.INFEASIBLE: TerminationCondition.provenInfeasible,
    },
    "POINT": SolutionStatus.optimal,
}
STAND_IN = "_gurobi_direct"
CLASSES = ("TestSolvers", "TestDualSignConvention", "TestLegacySolverInterface")


def pyomo_tests():
    """(class name, test name, the test as Pyomo wrote it, its other arguments)."""
    found = []
    for class_name in CLASSES:
        for name, method in vars(getattr(suite, class_name)).items():
            if name.endswith(STAND_IN):
                (param,) = [cell.cell_contents for cell in method.__closure__
                            if type(cell.cell_contents).__name__ == "param"]
                found.append((class_name, name, method.place_as, param.args[2:]))
    return found


TESTS = {f"{class_name}.{test.__name__}": (class_name, name, test, rest)
         for class_name, name, test, rest in pyomo_tests()}

_HONEST = [
    "test_results_object_populated", "test_remove_variable_and_objective", "test_stale_vars", "test_equality",
    "test_linear_expression", "test_no_objective", "test_results_infeasible", "test_fixed_vars_3",
    "test_bounds_with_params", "test_domain", "test_domain_with_integers", "test_fixed_binaries", "test_bug_1",
]
_RELAXATION = [
    "test_range_constraint", "test_param_changes", "test_immutable_param", "test_add_remove_cons",
    "test_trivial_constraints", "test_fixed_vars", "test_fixed_vars_2", "test_mutable_param_with_range",
    "test_add_and_remove_vars", "test_with_numpy", "test_solution_loader", "test_objective_changes",
    "test_with_gdp", "test_variables_elsewhere", "test_variables_elsewhere2", "test_bug_2", "test_scaling",
]
_DUALS = ["test_equality", "test_inequality", "test_bounds", "test_range", "test_equality_max",
          "test_inequality_max", "test_bounds_max", "test_range_max"]
# 45 tests: 2 pass, 13 for the honest status, 19 for the relaxation's answer,
# 11 need duals or reduced costs.
TABLE = {
    "TestSolvers.test_config_overwrite": PASSED,
    "TestSolvers.test_time_limit": PASSED,
    **{f"TestSolvers.{name}": HONEST for name in _HONEST},
    **{f"TestSolvers.{name}": RELAXATION for name in _RELAXATION},
    "TestLegacySolverInterface.test_param_updates": RELAXATION,
    "TestLegacySolverInterface.test_load_solutions": RELAXATION,
    "TestSolvers.test_duals": NOT_OFFERED,
    "TestSolvers.test_reduced_costs": NOT_OFFERED,
    "TestSolvers.test_reduced_costs2": NOT_OFFERED,
    **{f"TestDualSignConvention.{name}": NOT_OFFERED for name in _DUALS},
}


@pytest.fixture(scope="module", autouse=True)
def legacy_name_for_pyomos_tests():
    LegacySolverFactory.register(adapter.NAME + "_v2")(adapter._Legacy)
    yield
    LegacySolverFactory.unregister(adapter.NAME + "_v2")


@pytest.mark.filterwarnings("ignore::DeprecationWarning")
@pytest.mark.parametrize("key", TABLE)
def test_pyomos_own_test(key):
    class_name, name, test, rest = TESTS[key]

    def run():
        case = getattr(suite, class_name)(name)
        case.setUp()
        try:
            test(case, adapter.NAME, adapter.Brevantis, *rest)
        finally:
            case.tearDown()

    check_class(run, TABLE[key], adapter=adapter, proven=PROVEN,
                not_offered=lambda error: isinstance(error, (NoDualsError, NoReducedCostsError)))


def test_the_table_covers_the_tests_pyomo_runs_for_a_direct_mip_solver():
    # Made for Pyomo 6.11.0's tests: another release needs it read again.
    assert set(TESTS) == set(TABLE)

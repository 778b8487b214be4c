"""Pyomo's own solver tests (pyomo.contrib.solver.tests.solvers.test_solvers), run
against the brevantis solver where they take a direct MIP solver.

Pyomo writes each test once and runs it for every solver in its lists; the
tests here are the ones it runs for its direct (not persistent) Gurobi
interface, the MIP solver of that interface most like this one, called
with the brevantis class in its place. The legacy interface's tests look
the solver up as NAME + "_v2", registered here for them.

Each test's class, in the table below, is checked as layer_suites.py says:
it passes, or it needs a feature brevantis lacks.
"""

import pytest

pytest.importorskip("pyomo")
pytest.importorskip("parameterized")
from pyomo.contrib.solver.tests.solvers import test_solvers as suite  # noqa: E402
from pyomo.opt.base.solvers import LegacySolverFactory  # noqa: E402

import brevantis_tools.pyomo as adapter  # noqa: E402

from layer_suites import PASSED, check_class  # noqa: E402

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

# 45 tests: proven optima, infeasibility proven, duals and reduced costs of
# LPs in Pyomo's sign convention, a time limit of 0 kept.
TABLE = {key: PASSED for key in TESTS}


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

    check_class(run, TABLE[key])


def test_the_suite_is_the_one_the_table_was_made_for():
    # Made for Pyomo 6.11.0's tests (45 for a direct MIP solver): another release needs it read again.
    assert len(TESTS) == 45

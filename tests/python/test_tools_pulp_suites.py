"""PuLP's own solver suite, run against BREVANTIS as PuLP runs it against its solvers.

The installed PuLP line picks the suite: PuLP 4's
``pulp.tests.solver_common.BaseSolverTest.PuLPTest`` (33 tests) or PuLP
3.3's ``pulp.tests.test_pulp.BaseSolverTest.PuLPTest`` (80). Every test
passes; a test that would not is an expected failure (strict), with its
reason in the table below. PuLP 4's test of duals, slacks and reduced
costs, which PuLP skips for a solver without them, runs; so does its test of
repeated names as for PuLP's other in-memory solvers, since the model goes
over by variable, not by name.

PuLP 4 skips 5 of its tests itself (its defaults skip them for a solver that
does not ask for them, and one needs an API solver). An error that is not a
failed check of PuLP's suite fails the test, whatever the table says.
"""

import pulp
import pytest
from pulp.apis.core import PulpSolverError
from pulp.constants import PulpError

from brevantis_tools.pulp import BREVANTIS

PULP4 = hasattr(pulp, "LpSolveStatus")

if PULP4:
    from pulp.tests.solver_common import BaseSolverTest
else:
    from pulp.tests.test_pulp import BaseSolverTest

# Every test of either line passes: optima, infeasibility and unboundedness
# proven, and for LPs the duals, slacks and reduced costs PuLP checks.
EXPECTED_FAILURES: dict[str, str] = {}


@pytest.fixture(autouse=True)
def in_a_scratch_folder(tmp_path, monkeypatch):
    # A failed check of PuLP's writes debug.lp and debug.mps where it runs.
    monkeypatch.chdir(tmp_path)


class BREVANTISTest(BaseSolverTest.PuLPTest):
    solveInst = BREVANTIS
    if PULP4:
        from pulp.tests.solver_common import ALLOW_REPEATED_VAR_NAMES, PulpTestConfig

        pulp_test_overrides = {
            # PuLP skips it for a solver without duals: brevantis has them for an LP.
            "test_dual_variables_reduced_costs": PulpTestConfig(skip=False),
            # The model goes over in memory, by variable, not by name in a file.
            "test_repeated_name": ALLOW_REPEATED_VAR_NAMES,
        }


def _expected_failure(name: str, reason: str):
    inherited = getattr(BaseSolverTest.PuLPTest, name)

    def test(self):
        try:
            inherited(self)
        except PulpSolverError as error:
            # Raised by a solver, not by the suite's checks: the class failed.
            raise RuntimeError(f"BREVANTIS raised {error!r}") from error

    test.__name__ = test.__qualname__ = name
    test.__doc__ = inherited.__doc__
    # Only a failed check of the suite (its PulpError, or a unittest
    # assertion) is the expected failure.
    return pytest.mark.xfail(reason=reason, strict=True, raises=(PulpError, AssertionError))(test)


for _name, _reason in EXPECTED_FAILURES.items():
    setattr(BREVANTISTest, _name, _expected_failure(_name, _reason))


def test_the_suite_is_the_one_of_the_installed_line():
    # The tables above were made for PuLP 4.3.1's 33 tests and PuLP 3.3.2's
    # 80: another release of PuLP needs them read again.
    tests = [name for name in dir(BREVANTISTest) if name.startswith("test_")]
    assert len(tests) == (33 if PULP4 else 80)

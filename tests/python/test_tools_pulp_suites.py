"""PuLP's own solver suite, run against BREVANTIS as PuLP runs it against its solvers.

The installed PuLP line picks the suite: PuLP 4's
``pulp.tests.solver_common.BaseSolverTest.PuLPTest`` (33 tests) or PuLP
3.3's ``pulp.tests.test_pulp.BaseSolverTest.PuLPTest`` (80). A test that does
not pass is an expected failure (strict), for one of two reasons, and the
tables below say which:

- the relaxation's answer: brevantis's point is feasible but not the optimum
  the test checks, or it finds no point for a feasible model, or a point for
  an unbounded one (see the documentation's "Limits of the relaxation");
- the honest status: brevantis returns the point or the answer the test
  wants, and reports it as not proven (PuLP 4: ``Undefined``; PuLP 3.3:
  ``LpStatusUndefined``, or ``LpStatusNotSolved`` without a point) where the
  test wants ``Optimal`` or ``Infeasible``, which it cannot prove.

PuLP 4 skips 6 of its tests itself (its defaults skip them for a solver that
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

_W = "the relaxation's answer: a feasible point with w = 100 where the optimum has w = 0"
_NONE = "the relaxation's answer: no point found for a feasible model"
_UNBOUNDED = "the relaxation's answer: a point for an unbounded model"
_OPTIMAL = "the honest status: the optimum the test wants, reported as not proven optimal"
_INFEASIBLE = "the honest status: no point, reported as not a proof of infeasibility"

# Both lines have these tests, and brevantis answers them the same way.
_BOTH_LINES = {
    "test_continuous": _W,
    "test_divide": _W,
    "test_long_var_name": _W,
    "test_msg_arg": _W,
    "test_zero_constraint": _W,
    "test_invalid_var_names": "the relaxation's answer: a = 5 where the optimum has a = 4",
    "test_relaxed_mip": "the relaxation's answer: x = 4 where the LP optimum has x = 3.5",
    "test_variable_as_objective": _NONE,
    "test_continuous_max": _OPTIMAL,
    "test_feasibility_only": _OPTIMAL,
    "test_fixed_value": _OPTIMAL,
    "test_initial_value": _OPTIMAL,
    "test_mip": _OPTIMAL,
    "test_mip_floats_objective": _OPTIMAL,
    "test_no_objective": _OPTIMAL,
    "test_unset_objective_value__is_valid": _OPTIMAL,
    "test_infeasible_2": _INFEASIBLE,
    "test_integer_infeasible": _INFEASIBLE,
}

if PULP4:
    # 33 tests: 5 pass, 6 skipped by PuLP, 9 for the relaxation's answer, 13 for the status.
    EXPECTED_FAILURES = {
        **_BOTH_LINES,
        "test_decimal_815": _NONE,
        "test_empty": _OPTIMAL,
        "test_stats_objective_sense_max": _OPTIMAL,
        "test_stats_objective_sense_min": _OPTIMAL,
    }
else:
    # 80 tests: 44 pass, 21 for the relaxation's answer, 15 for the status.
    _ELASTIC = "the relaxation's answer: w = 0 where the optimum has w < 0"
    EXPECTED_FAILURES = {
        **_BOTH_LINES,
        "test_repeated_name": _W,
        "test_timeLimit": _W,
        "test_export_dict_LP": _W,
        "test_export_json_LP": _W,
        "test_export_solver_dict_LP": _W,
        "test_export_solver_json": _W,
        "test_elastic_constraints": _ELASTIC,
        "test_elastic_constraints_2": _ELASTIC,
        "test_elastic_constraints_penalty_unchanged": _ELASTIC,
        "test_export_dict_LP_no_obj": _NONE,
        "test_fractional_constraints": _NONE,
        "test_unbounded": _UNBOUNDED,
        "test_elastic_constraints_penalty_unbounded": _UNBOUNDED,
        "test_column_based": _OPTIMAL,
        "test_export_dict_MIP": _OPTIMAL,
        "test_export_dict_max": _OPTIMAL,
        "test_infeasible_problem__is_not_valid": _INFEASIBLE,
        "test_integer_infeasible_2": _INFEASIBLE,
    }


@pytest.fixture(autouse=True)
def in_a_scratch_folder(tmp_path, monkeypatch):
    # A failed check of PuLP's writes debug.lp and debug.mps where it runs.
    monkeypatch.chdir(tmp_path)


class BREVANTISTest(BaseSolverTest.PuLPTest):
    solveInst = BREVANTIS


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

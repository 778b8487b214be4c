"""Pyomo's own test models (pyomo.solvers.tests.models: LP_* and MILP_*), solved by
the brevantis solver as Pyomo's writer checks solve them: through the legacy
interface, without loading, Pyomo's own check of the results (a model that
has no answer must end infeasible or unbounded), then loaded. The answer is
compared with that of Pyomo's own ``highs`` (Pyomo's installed package keeps
no baselines): the termination condition, the objective, and for the LPs
whose duals are unique the ``dual`` and ``rc`` suffixes; every other LP's
suffixes must be there.

Each model's class is checked as layer_suites.py says: it passes, or it
needs a feature brevantis lacks. The kernel variants are left out: Pyomo's
standard-form compiler, which hands models over, takes block models only.
"""

import pytest

pytest.importorskip("pyomo")
from pyomo.solvers.tests.models.base import all_models  # noqa: E402

import brevantis_tools.pyomo as adapter  # noqa: E402
from layer_suites import PASSED, Needs, check_class, raised_at  # noqa: E402

MODELS = sorted(name for name in all_models() if name.startswith(("LP_", "MILP_")) and not name.endswith("_kernel"))
# Every model but one passes: optima proven, with duals and reduced costs for
# the LPs, infeasibility and unboundedness proven.
TABLE = {
    **{name: PASSED for name in MODELS},
    # Its check wants a file writer's symbol map, which names each constant
    # row; Pyomo's own highs fails it too.
    "LP_trivial_constraints": Needs("a file writer's symbol map naming constant rows",
                                    lambda error: raised_at(error, "symbol_map")),
}


class _Case:
    """What Pyomo's checks call on a unittest case."""

    def assertEqual(self, first, second, msg=None):
        assert first == second, msg or f"{first!r} != {second!r}"

    def assertIn(self, member, container, msg=None):
        assert member in container, msg or f"{member!r} not in {container!r}"

    def assertNotIn(self, member, container, msg=None):
        assert member not in container, msg or f"{member!r} in {container!r}"

    def assertTrue(self, value, msg=None):
        assert value, msg

    def fail(self, msg=None):
        raise AssertionError(msg)


def answer(solver, name):
    """(termination condition, objective, duals and reduced costs by name) of ``solver`` on the model."""
    import pyomo.environ as pyo

    model = all_models(name)()
    model.generate_model(["dual", "rc"] if name.startswith("LP_") else [])
    model.warmstart_model()
    opt, results = model.solve(solver, None, {}, {}, True, False)
    model.post_solve_test_validation(_Case(), results)
    ended = str(results.solver.termination_condition)
    if ended in ("unbounded", "infeasible", "infeasibleOrUnbounded"):
        return ended, None, {}
    m = model.model
    m.solutions.load_from(results, default_variable_value=opt.default_variable_value())
    (objective,) = [pyo.value(o) for o in m.component_data_objects(pyo.Objective, active=True)] or [None]
    suffixes = {}
    for suffix, kind in (("dual", pyo.Constraint), ("rc", pyo.Var)):
        if model.test_suffixes:
            found = getattr(m, suffix)
            suffixes.update({(suffix, c.name): found.get(c) for c in m.component_data_objects(kind, active=True)})
    for c in m.component_data_objects(pyo.Constraint, active=True):
        body = pyo.value(c.body)  # not lslack(): a compiled row's raises a TypeError in Pyomo 6.11
        assert pyo.value(c.lower) is None or body >= pyo.value(c.lower) - 1e-6, c.name
        assert pyo.value(c.upper) is None or body <= pyo.value(c.upper) + 1e-6, c.name
    return ended, objective, suffixes


def solved(name):
    ended, objective, suffixes = answer(adapter.NAME, name)
    try:
        theirs, best, their_suffixes = answer("highs", name)
    except AttributeError:  # LP_compiled: Pyomo's own highs cannot take its compiled rows
        assert ended == "optimal"
        return
    # HiGHS' presolve leaves MILP_unbounded infeasible or unbounded; Pyomo's check above took ours.
    assert ended == theirs or theirs == "infeasibleOrUnbounded", (ended, theirs)
    assert objective == (None if best is None else pytest.approx(best, rel=1e-6, abs=1e-9))
    if "duals" in name:
        assert suffixes == pytest.approx(their_suffixes, abs=1e-6)
    assert set(suffixes) == set(their_suffixes) and None not in suffixes.values()


@pytest.mark.parametrize("name", TABLE)
def test_pyomos_own_model(name):
    check_class(lambda: solved(name), TABLE[name])


def test_the_models_are_the_ones_the_table_was_made_for():
    # Made for Pyomo 6.11.0's models: another release needs them read again.
    assert len(MODELS) == 20

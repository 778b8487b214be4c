"""brevantis_tools.pyomo: Pyomo models solved by "brevantis", answered in Pyomo's words, honestly."""

import inspect
import io

import pytest

pyo = pytest.importorskip("pyomo.environ")
from pyomo.contrib.solver.common.factory import SolverFactory  # noqa: E402
from pyomo.contrib.solver.common.results import SolutionStatus, TerminationCondition  # noqa: E402
from pyomo.contrib.solver.common.util import NoFeasibleSolutionError, NoOptimalSolutionError  # noqa: E402
from pyomo.opt import TerminationCondition as LegacyTerminationCondition  # noqa: E402

import brevantis_tools.pyomo as adapter  # noqa: E402
from brevantis_tools import solve as solving  # noqa: E402
from layer_models import MODELS, WORKSHOP, endless  # noqa: E402

needs_node_limit = pytest.mark.skipif(
    "node_limit" not in inspect.signature(solving.solve).parameters, reason="solve() has no node_limit yet"
)
HONEST = dict(raise_exception_on_nonoptimal_result=False)


def pyomo_model(model):
    """The model as a Pyomo model: one variable per column, of its kind, a constraint per row."""
    m = pyo.ConcreteModel(model.name)
    domains = {"C": pyo.Reals, "I": pyo.Integers, "B": pyo.Binary}
    m.x = pyo.Var(range(len(model.c)), domain=lambda m, j: domains[model.kinds[j]],
                  bounds=lambda m, j: (model.lb[j], model.ub[j]))
    A = model.A if isinstance(model.A, list) else model.A.tocsr()
    rows = range(len(model.lo))

    def row(m, i):
        if isinstance(A, list):
            body = sum(a * m.x[j] for j, a in enumerate(A[i]) if a)
        else:
            body = sum(a * m.x[j] for j, a in zip(A.indices[A.indptr[i]:A.indptr[i + 1]],
                                                  A.data[A.indptr[i]:A.indptr[i + 1]]))
        low, high = model.lo[i], model.up[i]
        return (None if low == -float("inf") else low, body, None if high == float("inf") else high)

    m.rows = pyo.Constraint(rows, rule=row)
    m.objective = pyo.Objective(expr=sum(c * m.x[j] for j, c in enumerate(model.c)),
                                sense=pyo.maximize if model.maximize else pyo.minimize)
    return m


def values(m):
    return [m.x[j].value for j in m.x]


@pytest.mark.parametrize("prove", [True, False], ids=["proven", "search alone"])
@pytest.mark.parametrize("model", MODELS, ids=lambda model: model.name)
def test_a_point_is_optimal_only_when_proven(model, prove):
    m = pyomo_model(model)
    results = SolverFactory("brevantis").solve(m, load_solutions=model.has_point, prove=prove, **HONEST)
    if model.has_point:
        assert (results.termination_condition, results.solution_status) == (
            (TerminationCondition.convergenceCriteriaSatisfied, SolutionStatus.optimal) if prove
            else (TerminationCondition.unknown, SolutionStatus.feasible))
        assert model.holds(values(m))
        assert results.incumbent_objective == pytest.approx(pyo.value(m.objective))
        if prove:
            assert results.objective_bound == pytest.approx(results.incumbent_objective, rel=1e-6)
        else:
            assert results.objective_bound is None
    else:
        assert (results.termination_condition, results.solution_status) == (
            TerminationCondition.provenInfeasible if prove else TerminationCondition.locallyInfeasible,
            SolutionStatus.noSolution)
        assert values(m) == [None] * len(model.c)


@pytest.mark.parametrize("model", MODELS, ids=lambda model: model.name)
def test_the_legacy_interface_says_optimal_and_infeasible_for_proofs_only(model):
    m = pyomo_model(model)
    results = pyo.SolverFactory("brevantis").solve(m, load_solutions=model.has_point)
    condition = results.solver.termination_condition
    assert condition == (LegacyTerminationCondition.optimal if model.has_point
                         else LegacyTerminationCondition.infeasible)
    results = pyo.SolverFactory("brevantis").solve(pyomo_model(model), load_solutions=False,
                                                   options={"prove": False})
    condition = results.solver.termination_condition
    assert condition == (LegacyTerminationCondition.unknown if model.has_point
                         else LegacyTerminationCondition.noSolution)


def test_load_solutions_and_the_nonoptimal_check_behave_as_pyomo_documents():
    solver = SolverFactory("brevantis")
    with pytest.raises(NoOptimalSolutionError):
        solver.solve(pyomo_model(WORKSHOP), prove=False)  # Pyomo's default: raise unless optimal
    from layer_models import INFEASIBLE

    with pytest.raises(NoFeasibleSolutionError):
        solver.solve(pyomo_model(INFEASIBLE), **HONEST)
    m = pyomo_model(WORKSHOP)
    results = solver.solve(m, load_solutions=False)
    assert values(m) == [None, None]
    results.solution_loader.load_vars()
    assert WORKSHOP.holds(values(m))


def test_an_lps_duals_and_reduced_costs_load_into_the_legacy_suffixes():
    m = pyo.ConcreteModel()
    m.x = pyo.Var([0, 1], bounds=(0, 10))
    m.cap = pyo.Constraint(expr=m.x[0] + m.x[1] <= 4)
    m.band = pyo.Constraint(expr=pyo.inequality(-2, m.x[0] - m.x[1], 2))
    m.objective = pyo.Objective(expr=-m.x[0] - 2 * m.x[1])
    m.dual = pyo.Suffix(direction=pyo.Suffix.IMPORT)
    m.rc = pyo.Suffix(direction=pyo.Suffix.IMPORT)
    results = pyo.SolverFactory("brevantis").solve(m)
    assert str(results.solver.termination_condition) == "optimal"
    assert pyo.value(m.objective) == pytest.approx(-7)
    # The optimum (1, 3) binds both rows: d(objective)/d(rhs) is -1.5 for cap, 0.5 for band's lower side.
    assert (m.dual[m.cap], m.dual[m.band]) == (pytest.approx(-1.5), pytest.approx(0.5))
    assert (m.rc[m.x[0]], m.rc[m.x[1]]) == (pytest.approx(0), pytest.approx(0))


def test_what_is_not_linear_gets_the_compilers_error():
    m = pyomo_model(WORKSHOP)
    m.objective.expr = m.x[0] * m.x[1]
    with pytest.raises(ValueError, match="nonlinear|quadratic"):
        SolverFactory("brevantis").solve(m, **HONEST)


@pytest.mark.parametrize(
    "options, message",
    [(dict(rel_gap=-0.1), "rel_gap"), (dict(threads=4), "threads"),
     (dict(solver_options={"mip_gap": 0.1}), "solver_options")],
)
def test_what_cannot_be_honoured_is_refused(options, message):
    with pytest.raises(ValueError, match=message):
        SolverFactory("brevantis").solve(pyomo_model(WORKSHOP), **options, **HONEST)


def test_a_time_limit_stops_the_search_with_the_best_point(limit_runs_out_when):
    # The limit runs out once the search has its first point (some 200
    # nodes), however long a busy machine takes to get there.
    limit_runs_out_when(lambda reader: reader.incumbent is not None)
    model = endless()
    m = pyomo_model(model)
    results = SolverFactory("brevantis").solve(m, time_limit=600, load_solutions=False, **HONEST)
    assert results.termination_condition == TerminationCondition.maxTimeLimit
    assert results.solution_status == SolutionStatus.feasible
    results.solution_loader.load_vars()
    assert all(v == round(v) for v in values(m)) and 2 * sum(values(m)) <= 10 * len(model.c) + 1


def test_a_portfolio_answers_with_a_checked_point():
    m = pyomo_model(WORKSHOP)
    SolverFactory("brevantis").solve(m, portfolio=2, **HONEST)
    assert WORKSHOP.holds(values(m))


@needs_node_limit
def test_a_node_limit_stops_the_search():
    results = SolverFactory("brevantis").solve(pyomo_model(endless()), node_limit=50, load_solutions=False, **HONEST)
    assert results.termination_condition == TerminationCondition.iterationLimit


def test_tee_shows_the_trace_and_the_log_keeps_it():
    shown = io.StringIO()
    results = SolverFactory("brevantis").solve(pyomo_model(WORKSHOP), tee=shown, **HONEST)
    assert "node" in shown.getvalue().lower() and results.solver_log == shown.getvalue()


def test_the_table_says_optimal_infeasible_and_unbounded_for_proofs_only():
    assert adapter.SOLUTIONS[False] == SolutionStatus.feasible
    proofs = {TerminationCondition.convergenceCriteriaSatisfied, TerminationCondition.provenInfeasible,
              TerminationCondition.unbounded}
    assert not proofs & {said for (_, proven), said in adapter.TERMINATIONS.items() if not proven}

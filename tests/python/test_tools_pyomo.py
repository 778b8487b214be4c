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


@pytest.mark.parametrize("model", MODELS, ids=lambda model: model.name)
def test_a_point_is_feasible_never_optimal(model):
    m = pyomo_model(model)
    results = SolverFactory("brevantis").solve(m, load_solutions=model.has_point, **HONEST)
    if model.has_point:
        assert (results.termination_condition, results.solution_status) == (
            TerminationCondition.unknown, SolutionStatus.feasible)
        assert model.holds(values(m))
        assert results.incumbent_objective == pytest.approx(pyo.value(m.objective))
        assert results.objective_bound is None
    else:
        assert (results.termination_condition, results.solution_status) == (
            TerminationCondition.locallyInfeasible, SolutionStatus.noSolution)
        assert values(m) == [None] * len(model.c)


@pytest.mark.parametrize("model", MODELS, ids=lambda model: model.name)
def test_the_legacy_interface_never_says_optimal_nor_infeasible(model):
    m = pyomo_model(model)
    results = pyo.SolverFactory("brevantis").solve(m, load_solutions=model.has_point)
    condition = results.solver.termination_condition
    if model.has_point:
        assert condition == LegacyTerminationCondition.unknown
        assert model.holds(values(m))
    else:
        assert condition == LegacyTerminationCondition.noSolution


def test_load_solutions_and_the_nonoptimal_check_behave_as_pyomo_documents():
    solver = SolverFactory("brevantis")
    with pytest.raises(NoOptimalSolutionError):
        solver.solve(pyomo_model(WORKSHOP))  # Pyomo's default: raise unless optimal
    from layer_models import INFEASIBLE

    with pytest.raises(NoFeasibleSolutionError):
        solver.solve(pyomo_model(INFEASIBLE), **HONEST)
    m = pyomo_model(WORKSHOP)
    results = solver.solve(m, load_solutions=False, **HONEST)
    assert values(m) == [None, None]
    results.solution_loader.load_vars()
    assert WORKSHOP.holds(values(m))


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

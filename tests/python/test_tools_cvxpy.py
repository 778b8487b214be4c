"""brevantis_tools.cvxpy: CVXPY problems solved by BREVANTIS, answered in CVXPY's words, honestly."""

import inspect

import pytest

cp = pytest.importorskip("cvxpy")
np = pytest.importorskip("numpy")
from cvxpy.error import SolverError  # noqa: E402

from brevantis_tools import solve as solving  # noqa: E402
from brevantis_tools.cvxpy import BREVANTIS, STATUSES  # noqa: E402
from brevantis_tools.result import Result  # noqa: E402
from layer_models import MODELS, WORKSHOP, endless  # noqa: E402

INACCURATE = pytest.warns(UserWarning, match="Solution may be inaccurate")
needs_node_limit = pytest.mark.skipif(
    "node_limit" not in inspect.signature(solving.solve).parameters, reason="solve() has no node_limit yet"
)


def problem(model):
    """The model as a CVXPY problem: one variable per column, of its kind, and its bounds as rows."""
    variables = [cp.Variable(boolean=kind == "B", integer=kind == "I") for kind in model.kinds]
    x = cp.hstack(variables)
    A = np.array(model.A) if isinstance(model.A, list) else model.A
    constraints = [x >= model.lb, x <= model.ub]
    lo, up = np.array(model.lo), np.array(model.up)
    for rows, side in ((np.isfinite(lo), "lo"), (np.isfinite(up), "up")):
        if rows.any():
            block = A[rows]
            constraints.append(block @ x >= lo[rows] if side == "lo" else block @ x <= up[rows])
    objective = (cp.Maximize if model.maximize else cp.Minimize)(np.array(model.c) @ x)
    return cp.Problem(objective, constraints), variables


@pytest.mark.parametrize("model", MODELS, ids=lambda model: model.name)
def test_a_proven_answer_is_optimal_or_infeasible(model):
    prob, variables = problem(model)
    prob.solve(solver=BREVANTIS())
    values = [None if v.value is None else float(v.value) for v in variables]
    if model.has_point:
        assert prob.status == cp.OPTIMAL
        assert model.holds(values)
        assert prob.value == pytest.approx(np.dot(model.c, values))
    else:
        assert (prob.status, prob.value, values) == (cp.INFEASIBLE, np.inf, [None] * len(values))
    assert isinstance(prob.solver_stats.extra_stats, Result)


@pytest.mark.parametrize("model", MODELS, ids=lambda model: model.name)
def test_the_search_alone_claims_no_proof(model):
    prob, variables = problem(model)
    with INACCURATE:
        prob.solve(solver=BREVANTIS(), prove=False)
    values = [None if v.value is None else float(v.value) for v in variables]
    if model.has_point:
        assert prob.status == cp.USER_LIMIT and model.holds(values)
    else:
        assert (prob.status, prob.value) == (cp.INFEASIBLE_INACCURATE, np.inf)


def test_an_lps_duals_are_cvxpys_and_an_unbounded_lp_says_so():
    x = cp.Variable(2)
    rows = [x[0] + x[1] <= 4, x[0] - x[1] <= 2, x[0] - x[1] >= -2, x >= 0]
    prob = cp.Problem(cp.Minimize(-x[0] - 2 * x[1]), rows)
    prob.solve(solver=BREVANTIS())
    theirs = cp.Problem(prob.objective, [row.copy() for row in rows])
    theirs.solve(solver=cp.HIGHS)
    assert (prob.status, prob.value) == (cp.OPTIMAL, pytest.approx(-7))
    for ours, highs in zip(prob.constraints, theirs.constraints):
        np.testing.assert_allclose(ours.dual_value, highs.dual_value, atol=1e-7)
    prob = cp.Problem(cp.Minimize(-x[0]), [x >= 0])
    prob.solve(solver=BREVANTIS())
    assert (prob.status, prob.value) == (cp.UNBOUNDED, -np.inf)


def test_a_maximization_with_a_constant_gets_its_value():
    prob, variables = problem(WORKSHOP)
    prob = cp.Problem(cp.Maximize(prob.objective.args[0] + 7), prob.constraints)
    prob.solve(solver=BREVANTIS())
    assert prob.value == 5 * variables[0].value + 4 * variables[1].value + 7


@pytest.mark.parametrize(
    "objective",
    [lambda x: cp.Minimize(cp.sum_squares(x)), lambda x: cp.Minimize(cp.norm(x, 2)),
     lambda x: cp.Maximize(cp.sum(cp.log(x)))],
    ids=["quadratic", "second-order cone", "exponential cone"],
)
def test_what_is_not_linear_gets_cvxpys_own_error(objective):
    x = cp.Variable(2, integer=True)
    with pytest.raises(SolverError, match="cannot solve this problem"):
        cp.Problem(objective(x), [x >= 1, x <= 3]).solve(solver=BREVANTIS())


def test_an_unknown_solver_option_is_refused_by_name():
    prob, _ = problem(WORKSHOP)
    with pytest.raises(ValueError, match="no option mip_gap"):
        prob.solve(solver=BREVANTIS(), mip_gap=0.1)


def test_a_time_limit_stops_the_search_with_the_best_point(limit_runs_out_when):
    # The limit runs out once the search has its first point (some 200
    # nodes), however long a busy machine takes to get there.
    limit_runs_out_when(lambda reader: reader.incumbent is not None)
    prob, variables = problem(endless())
    with INACCURATE:
        prob.solve(solver=BREVANTIS(), time_limit=600)
    result = prob.solver_stats.extra_stats
    assert (result.status, prob.status) == ("TIME_LIMIT", cp.USER_LIMIT)
    values = [float(v.value) for v in variables]
    assert values == [round(v) for v in values] and 2 * sum(values) <= 10 * len(values) + 1


def test_a_stop_without_a_point_is_cvxpys_solver_error(monkeypatch):
    monkeypatch.setattr(solving, "solve", lambda model, **options: Result(solving.Status.TIME_LIMIT, None, None))
    prob, _ = problem(WORKSHOP)
    with pytest.raises(SolverError, match="Solver 'BREVANTIS' failed"):
        prob.solve(solver=BREVANTIS(), time_limit=1)


def test_a_portfolio_answers_with_a_checked_point():
    prob, variables = problem(WORKSHOP)
    prob.solve(solver=BREVANTIS(), portfolio=2)
    assert WORKSHOP.holds([float(v.value) for v in variables])


@needs_node_limit
def test_a_node_limit_stops_the_search():
    # The first point takes some 200 nodes: at 50 there is none, CVXPY's
    # SolverError; past it, the point is USER_LIMIT.
    prob, _ = problem(endless())
    with pytest.raises(SolverError):
        prob.solve(solver=BREVANTIS(), node_limit=50, prove=False)
    with INACCURATE:
        prob.solve(solver=BREVANTIS(), node_limit=1000, prove=False)
    assert (prob.status, prob.solver_stats.extra_stats.status) == (cp.USER_LIMIT, "ITERATION_LIMIT")


def test_verbose_shows_the_trace(capfd):
    prob, _ = problem(WORKSHOP)
    prob.solve(solver=BREVANTIS(), verbose=True)
    assert "node" in capfd.readouterr().out.lower()


def test_the_table_says_optimal_infeasible_and_unbounded_for_proofs_only():
    assert {said for (_, proven), said in STATUSES.items() if not proven} <= {cp.USER_LIMIT, cp.INFEASIBLE_INACCURATE}

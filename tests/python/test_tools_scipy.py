"""brevantis_tools.milp: scipy's milp, its inputs, its checks and its result, with honest statuses."""

import inspect
import math
import subprocess
import sys
import warnings

import pytest

np = pytest.importorskip("numpy")
scipy_optimize = pytest.importorskip("scipy.optimize")
from scipy.optimize import Bounds, LinearConstraint, OptimizeResult  # noqa: E402
from scipy.sparse import csr_array  # noqa: E402

from brevantis_tools import milp  # noqa: E402
from brevantis_tools import solve as solving  # noqa: E402
from brevantis_tools import _search as searching  # noqa: E402
from brevantis_tools.scipy import STATUSES  # noqa: E402
from layer_models import MODELS, WORKSHOP, endless  # noqa: E402

needs_node_limit = pytest.mark.skipif(
    "node_limit" not in inspect.signature(solving.solve).parameters, reason="solve() has no node_limit yet"
)
needs_polish = pytest.mark.skipif(
    "polish" not in inspect.signature(solving.solve).parameters, reason="solve() has no polish yet"
)


def arguments(model):
    """The model as milp's arguments (scipy minimizes: a maximization's c is negated)."""
    sign = -1 if model.maximize else 1
    integrality = [0 if kind == "C" else 1 for kind in model.kinds]
    return dict(
        c=[sign * cost for cost in model.c], integrality=integrality, bounds=Bounds(model.lb, model.ub),
        constraints=LinearConstraint(model.A, model.lo, model.up),
    )


def test_the_signature_is_scipys():
    def plain(function):
        return [(p.name, p.kind, p.default) for p in inspect.signature(function).parameters.values()]

    assert plain(milp) == plain(scipy_optimize.milp)


@pytest.mark.parametrize("model", MODELS, ids=lambda model: model.name)
def test_a_proven_answer_says_so_with_its_bound_and_gap(model):
    res = milp(**arguments(model))
    assert isinstance(res, OptimizeResult)
    assert set(res) == {"x", "fun", "status", "success", "message", "mip_node_count", "mip_dual_bound",
                        "mip_gap"}
    if model.has_point:
        assert (res.status, res.success, res.message) == (0, True, "Optimization terminated successfully.")
        assert model.holds(res.x.tolist())
        assert res.fun == pytest.approx(np.dot(arguments(model)["c"], res.x))
        assert res.mip_dual_bound <= res.fun + 1e-9 and res.mip_gap <= 1e-6
    else:
        assert (res.status, res.success, res.x, res.fun, res.mip_dual_bound) == (2, False, None, None, None)


@pytest.mark.parametrize("model", MODELS, ids=lambda model: model.name)
def test_the_search_alone_claims_no_proof(model):
    res = milp(**arguments(model), options={"prove": False})
    assert (res.status, res.success, res.mip_dual_bound, res.mip_gap) == (4, False, None, None)
    if model.has_point:
        assert model.holds(res.x.tolist())
        assert "not proven optimal" in res.message
    else:
        assert (res.x, res.fun) == (None, None)
        assert "not proven infeasible" in res.message


@pytest.mark.parametrize("c, integrality, status", [([-1], 1, 3), ([-1, -1], [0, 1], 3), ([1], 1, 0)],
                         ids=["unbounded integer", "unbounded mixed", "bounded"])
def test_an_unbounded_model_says_so_without_a_point_as_scipys_own(c, integrality, status):
    res = milp(c, integrality=integrality)
    assert res.status == status
    assert (res.x is None, res.fun is None) == (status == 3, status == 3)


def test_the_gap_option_is_scipys_mip_rel_gap():
    res = milp(**arguments(WORKSHOP), options={"mip_rel_gap": 0.5})
    assert res.status == 0 and res.mip_gap <= 0.5


def test_scipys_example_runs_with_one_import_changed():
    c = -np.array([0, 1])
    constraints = LinearConstraint(np.array([[-1, 1], [3, 2], [2, 3]]), -np.inf, np.array([1, 12, 12]))
    res = milp(c=c, constraints=constraints, integrality=np.ones_like(c))
    assert res.x.tolist() in ([1.0, 2.0], [2.0, 2.0])  # integral, and within the rows
    assert res.x.tolist() == [float(round(v)) for v in res.x]


@pytest.mark.parametrize(
    "form",
    [
        lambda a: dict(a, constraints=(a["constraints"].A, a["constraints"].lb, a["constraints"].ub)),
        lambda a: dict(a, constraints=[LinearConstraint(csr_array(a["constraints"].A), a["constraints"].lb,
                                                        a["constraints"].ub)]),
        lambda a: dict(a, constraints=[LinearConstraint(row, low, high) for row, low, high in
                                       zip(a["constraints"].A, a["constraints"].lb, a["constraints"].ub)]),
        lambda a: dict(a, bounds=(0, 10), integrality=1),
        lambda a: dict(a, bounds=([0, 0], 10), c=np.array(a["c"], dtype=np.int64)),
    ],
    ids=["tuple", "sparse", "sequence", "scalars", "mixed-broadcast"],
)
def test_every_form_scipy_accepts_gives_the_same_answer(form):
    expected = milp(**arguments(WORKSHOP))
    res = milp(**form(arguments(WORKSHOP)))
    assert (res.x.tolist(), res.fun, res.status) == (expected.x.tolist(), expected.fun, expected.status)


@pytest.mark.parametrize(
    "given",
    [
        dict(c=np.array([1, -2, 0]), integrality=np.array([True, False, True]), bounds=Bounds(-1, [2, 3, np.inf]),
             constraints=LinearConstraint(np.array([[0.0, -0.0, 1], [2, math.nan, 0]]), -np.inf, [4, 5])),
        dict(c=np.array([1.5, 2], dtype=np.float32), integrality=np.ones(1), constraints=None),
        dict(c=np.ones(2), constraints=LinearConstraint(np.array([[0.0, 0.0]]), 1, 1)),
    ],
    ids=["mixed", "no rows", "an empty row"],
)
def test_well_formed_arrays_mean_what_scipys_checks_make_of_them(given):
    from scipy.optimize._milp import _milp_iv

    from brevantis_tools.scipy import _well_formed

    inputs = [given.get(name) for name in ("c", "integrality", "bounds", "constraints")]
    ours = _well_formed(*inputs)
    assert ours is not None  # the shorter way was taken
    theirs = _milp_iv(*inputs, None)[:9]
    for mine, scipys in zip(ours, theirs):
        assert mine.dtype.kind == scipys.dtype.kind
        np.testing.assert_array_equal(mine, scipys)


@pytest.mark.parametrize(
    "bad",
    [
        dict(c=[[1, 2]]),
        dict(c=[]),
        dict(c=[1, math.nan]),
        dict(c=csr_array([[1, 2]])),
        dict(c=[1, 2], integrality=[0, 1, 1]),
        dict(c=[1, 2], integrality=[0, 4]),
        dict(c=[1, 2], bounds=[0, 1, 2, 3]),
        dict(c=[1, 2], bounds=Bounds([0, 0, 0], 1)),
        dict(c=[1, 2], constraints=5),
        dict(c=[1, 2], constraints=[[1, 2, 3]], ),
        dict(c=[1, 2], constraints=LinearConstraint([[1, 2, 3]], 0, 1)),
        # The same faults in the arrays scipy's own checks make, which take a shorter way in.
        dict(c=np.array([1, math.nan])),
        dict(c=np.ones(2), integrality=np.array([0, 4])),
        dict(c=np.ones(2), bounds=Bounds(np.zeros(3), 1)),
        dict(c=np.ones(2), constraints=LinearConstraint(np.ones((1, 3)), 0, 1)),
    ],
    ids=["2-d c", "empty c", "nan in c", "sparse c", "integrality shape", "integrality 4", "bounds tuple",
         "bounds shape", "constraints not one", "constraints bad tuple", "A shape",
         "array nan in c", "array integrality 4", "array bounds shape", "array A shape"],
)
def test_bad_input_gets_scipys_error_and_message(bad):
    with pytest.raises(ValueError) as theirs:
        scipy_optimize.milp(**bad)
    with pytest.raises(ValueError) as ours:
        milp(**bad)
    assert str(ours.value) == str(theirs.value)


@pytest.mark.parametrize("code", [2, 3])
def test_semi_continuous_and_semi_integer_variables_are_refused(code):
    with pytest.raises(ValueError, match="no semi-continuous"):
        milp(c=[1, 1], integrality=[1, code], bounds=(0, 5))


def test_an_unknown_option_warns_as_scipy_does_and_is_ignored():
    with pytest.warns(RuntimeWarning, match=r"^Unrecognized options detected: \{'presolve'\}\. ") as caught:
        res = milp(**arguments(WORKSHOP), options={"presolve": False, "disp": False})
    assert caught[0].filename == __file__  # the warning points at the caller
    assert res.x is not None


def test_disp_prints_the_trace_and_counts_the_nodes(capfd):
    res = milp(**arguments(WORKSHOP), options={"disp": True})
    out = capfd.readouterr().out
    assert "workshop" in out or "node" in out.lower()
    assert isinstance(res.mip_node_count, int) and res.mip_node_count > 0


def test_a_time_limit_stops_the_search_with_the_best_point(limit_runs_out_when):
    # The limit runs out once the search has its first point (some 200
    # nodes), however long a busy machine takes to get there.
    limit_runs_out_when(lambda reader: reader.incumbent is not None)
    model = endless()
    res = milp(**arguments(model), options={"time_limit": 600})
    assert res.status == 1 and res.message.startswith("Time limit reached.")
    assert res.x.tolist() == [float(round(v)) for v in res.x]
    assert sum(res.x) * 2 <= 10 * len(res.x) + 1


def test_a_portfolio_answers_with_a_checked_point():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        res = milp(**arguments(WORKSHOP), options={"portfolio": 2})
    assert WORKSHOP.holds(res.x.tolist()) and res.status in (0, 4)


@needs_node_limit
def test_a_node_limit_stops_the_search():
    res = milp(**arguments(endless()), options={"node_limit": 50})
    assert res.status == 1 and res.message.startswith("Node limit reached.")


@needs_polish
def test_polish_keeps_a_checked_point():
    res = milp(**arguments(WORKSHOP), options={"polish": True})
    assert WORKSHOP.holds(res.x.tolist())


def test_a_point_that_breaks_the_model_is_not_reported(monkeypatch):
    # The search's answer is cleaned and checked once, where the solve takes it.
    class Broken:
        get_status, get_objective_value, get_values = (lambda: 2), (lambda: 0.0), (lambda: [0.5, 9.0])

    monkeypatch.setattr(searching, "solution_of", lambda problem, verbose=False: Broken)
    res = milp(**arguments(WORKSHOP), options={"prove": False})
    assert (res.x, res.fun, res.status) == (None, None, 4)
    assert "breaks the model" in res.message


def test_the_table_says_0_2_and_3_for_proofs_only():
    assert {code for (_, proven), (code, _) in STATUSES.items() if not proven} <= {1, 4}


def test_importing_the_package_does_not_import_scipy():
    code = "import sys, brevantis_tools; print('scipy' in sys.modules); brevantis_tools.milp; print('scipy' in sys.modules)"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout
    assert out.split() == ["False", "True"]

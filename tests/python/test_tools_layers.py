"""The four modelling layers side by side: each says optimal, infeasible and
unbounded only for a proof; each stops alike at a time limit, at a node
limit and on Ctrl-C, says so in its own words and hands back the best point
found; and each takes and refuses the same options alike."""

import json
import math
import os
import signal
import subprocess
import sys
import textwrap
import warnings

import pytest

np = pytest.importorskip("numpy")
pulp = pytest.importorskip("pulp", minversion="4")
cp = pytest.importorskip("cvxpy")
pyo = pytest.importorskip("pyomo.environ")
from pyomo.contrib.solver.common.factory import SolverFactory  # noqa: E402
from scipy.sparse import csr_array  # noqa: E402

import brevantis_tools.pyomo  # noqa: E402,F401  (registers "brevantis")
from brevantis_tools import milp, options  # noqa: E402
from brevantis_tools._layers import model_of_arrays  # noqa: E402
from brevantis_tools.cvxpy import BREVANTIS as CvxpySolver  # noqa: E402
from brevantis_tools.errors import ModelError, OptionError  # noqa: E402
from brevantis_tools.pulp import BREVANTIS as PulpSolver  # noqa: E402
from brevantis_tools.result import Result, Status  # noqa: E402
from conftest import CTRL_C_REACHES_IT  # noqa: E402
from layer_models import WORKSHOP, endless  # noqa: E402
from test_tools_cvxpy import problem  # noqa: E402
from test_tools_pyomo import pyomo_model  # noqa: E402
from test_tools_scipy import arguments  # noqa: E402

HANG = 60  # seconds: only to catch a hang, never to time the solve


def pulp_problem(model):
    prob = pulp.LpProblem(model.name, pulp.LpMaximize if model.maximize else pulp.LpMinimize)
    kinds = {"C": pulp.LpContinuous, "I": pulp.LpInteger, "B": pulp.LpBinary}
    x = [prob.add_variable(f"x{j}", low, high, kinds[kind])
         for j, (low, high, kind) in enumerate(zip(model.lb, model.ub, model.kinds))]  # fmt: skip
    prob += pulp.lpSum(c * v for c, v in zip(model.c, x))
    A = model.A.tocsr() if hasattr(model.A, "tocsr") else None
    for i, (low, high) in enumerate(zip(model.lo, model.up)):
        if A is None:
            body = pulp.lpSum(a * x[j] for j, a in enumerate(model.A[i]) if a)
        else:
            body = pulp.lpSum(a * x[j] for j, a in zip(A.indices[A.indptr[i]:A.indptr[i + 1]],
                                                        A.data[A.indptr[i]:A.indptr[i + 1]]))  # fmt: skip
        if low > -math.inf:
            prob += body >= low
        if high < math.inf:
            prob += body <= high
    return prob, x


def spelled(layer, given):
    """``given`` (solve()'s names) under the layer's own names, from the record."""
    return {options.BY_NAME[name].layers[layer].key: value for name, value in given.items()}


# Each runs a model through its layer: (its status in its own words, the point or None).
def by_pulp(model, **given):
    prob, x = pulp_problem(model)
    stats = prob.solve(PulpSolver(msg=False, **spelled("PuLP", given)))
    return stats.status.name, [v.varValue for v in x] if stats.has_solution else None


def by_scipy(model, **given):
    res = milp(**arguments(model), options=spelled("scipy", given))
    return f"{res.status} {res.message}", None if res.x is None else res.x.tolist()


def by_cvxpy(model, **given):
    prob, variables = problem(model)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # CVXPY's "Solution may be inaccurate" for USER_LIMIT
        prob.solve(solver=CvxpySolver(), **spelled("CVXPY", given))
    values = [None if v.value is None else float(v.value) for v in variables]
    return f"{prob.status} {prob.solver_stats.extra_stats.status}", None if None in values else values


def by_pyomo(model, **given):
    m = pyomo_model(model)
    results = SolverFactory("brevantis").solve(
        m, load_solutions=False, raise_exception_on_nonoptimal_result=False, **spelled("Pyomo", given)
    )
    if results.solution_loader.get_number_of_solutions() == 0:
        return results.termination_condition.name, None
    results.solution_loader.load_vars()
    return results.termination_condition.name, [m.x[j].value for j in m.x]


RUNNERS = {"PuLP": by_pulp, "scipy": by_scipy, "CVXPY": by_cvxpy, "Pyomo": by_pyomo}

# How each layer says that a limit or Ctrl-C stopped the search (scipy: the message's start).
STOPPED = {
    "time limit": {"PuLP": "TimeLimit", "scipy": "1 Time limit reached.", "CVXPY": "user_limit TIME_LIMIT",
                   "Pyomo": "maxTimeLimit"},
    "node limit": {"PuLP": "NodeLimit", "scipy": "1 Node limit reached.", "CVXPY": "user_limit ITERATION_LIMIT",
                   "Pyomo": "iterationLimit"},
    "Ctrl-C": {"PuLP": "Interrupted", "scipy": "1 Interrupted.", "CVXPY": "user_limit INTERRUPTED",
               "Pyomo": "interrupted"},
}  # fmt: skip


# Each way a solve ends, as (status, proven, with a point), and each layer's words for it.
SAID = {
    (Status.OPTIMAL, True, True): {"PuLP": "Optimal", "scipy": "0 Optimization terminated successfully.",
                                   "CVXPY": "optimal OPTIMAL", "Pyomo": "convergenceCriteriaSatisfied"},
    (Status.INFEASIBLE, True, False): {"PuLP": "Infeasible", "scipy": "2 The problem is infeasible.",
                                       "CVXPY": "infeasible INFEASIBLE", "Pyomo": "provenInfeasible"},
    (Status.UNBOUNDED, True, True): {"PuLP": "Unbounded", "scipy": "3 The problem is unbounded.",
                                     "CVXPY": "unbounded UNBOUNDED", "Pyomo": "unbounded"},
    (Status.OPTIMAL, False, True): {"PuLP": "Undefined", "scipy": "4 Search completed with a point, not proven",
                                    "CVXPY": "user_limit OPTIMAL", "Pyomo": "unknown"},
    (Status.INFEASIBLE, False, False): {"PuLP": "Undefined", "scipy": "4 Search completed without a point, not",
                                        "CVXPY": "infeasible_inaccurate INFEASIBLE", "Pyomo": "locallyInfeasible"},
    (Status.TIME_LIMIT, False, True): {"PuLP": "TimeLimit", "scipy": "1 Time limit reached.",
                                       "CVXPY": "user_limit TIME_LIMIT", "Pyomo": "maxTimeLimit"},
}  # fmt: skip


@pytest.mark.parametrize("layer", RUNNERS)
@pytest.mark.parametrize("answer", SAID, ids=lambda answer: f"{answer[0]}-{'proven' if answer[1] else 'unproven'}")
def test_every_layer_says_optimal_infeasible_or_unbounded_only_for_a_proof(answer, layer, monkeypatch):
    status, proven, with_point = answer
    from brevantis_tools import solve as solving

    def answered(model, **_):
        values = [4.0, 0.0] if with_point else None  # the workshop's optimum
        objective = None if values is None else model.objective_at(values)
        return Result(status, objective, values, bound=objective, proven=proven)

    monkeypatch.setattr(solving, "solve", answered)
    words, values = RUNNERS[layer](WORKSHOP)
    assert words.startswith(SAID[answer][layer]), words
    # An unbounded model's point is no answer to it in any layer, as their own solvers give none.
    assert values == ([4.0, 0.0] if with_point and status != Status.UNBOUNDED else None)


def holds_endless(values, n=100):
    """Whether ``values`` is a point of :func:`layer_models.endless`."""
    return (values is not None and len(values) == n and all(v == round(v) and 0 <= v <= 10 for v in values)
            and 2 * sum(values) <= 10 * n + 1)  # fmt: skip


CTRL_C_PROGRAM = """
import json, sys
sys.path.insert(0, sys.argv[1])
from brevantis_tools import solve as solving

# Says when the search has a point: the moment to press Ctrl-C.
plain = solving.solve
def watched(model, **given):
    def progress(line):
        if line.best is not None and not watched.told:
            watched.told = True
            print("searching", flush=True)
    return plain(model, **dict(given, progress=progress))
watched.told = False
solving.solve = watched

import test_tools_layers as layers
# The search alone: the moment is its first point, which its progress tells.
status, values = layers.RUNNERS[sys.argv[2]](layers.endless(), time_limit=600, prove=False)
print(json.dumps([status, layers.holds_endless(values)]), flush=True)
"""


def interrupted(layer):
    """The layer's answer when Ctrl-C comes once the search has a point, in a program of the user's."""
    with subprocess.Popen(
        [sys.executable, "-c", textwrap.dedent(CTRL_C_PROGRAM), os.path.dirname(__file__), layer],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **CTRL_C_REACHES_IT,
    ) as user:  # fmt: skip
        assert user.stdout.readline() == "searching\n", user.kill() or user.communicate()[1]
        user.send_signal(signal.SIGINT)
        out, err = user.communicate(timeout=HANG)
    assert user.returncode == 0, err
    return tuple(json.loads(out.splitlines()[-1]))


@pytest.mark.parametrize("layer", RUNNERS)
@pytest.mark.parametrize("stop", STOPPED)
def test_every_layer_stops_alike_with_the_best_point(stop, layer, limit_runs_out_when):
    if stop == "time limit":
        # The limit runs out once the search has its first point (some 200
        # nodes), however long a busy machine takes to get there.
        limit_runs_out_when(lambda reader: reader.incumbent is not None)
        status, values = RUNNERS[layer](endless(), time_limit=600)
        held = holds_endless(values)
    elif stop == "node limit":
        # Past the first point, which comes after some 200 nodes.
        status, values = RUNNERS[layer](endless(), node_limit=1000)
        held = holds_endless(values)
    else:
        status, held = interrupted(layer)
    assert status.startswith(STOPPED[stop][layer]) and held, (status, held)


@pytest.mark.parametrize(
    "given",
    [dict(time_limit=np.int64(600)), dict(time_limit=np.float32(600.0)), dict(node_limit=np.int64(100000)),
     dict(portfolio=np.int64(2))],
    ids=["int64 seconds", "float32 seconds", "int64 nodes", "int64 members"],
)
@pytest.mark.parametrize("layer", RUNNERS)
def test_numpy_numbers_are_numbers_in_every_layer(layer, given):
    status, values = RUNNERS[layer](WORKSHOP, **given)
    assert WORKSHOP.holds(values), status


@pytest.mark.parametrize(
    "layer, given, refused",
    [
        ("PuLP", dict(time_limit=-1), "timeLimit must be a number of seconds >= 0"),
        ("PuLP", dict(node_limit=True), "maxNodes must be a whole number of nodes >= 1"),
        ("scipy", dict(time_limit="5"), "time_limit must be a number of seconds >= 0"),
        ("CVXPY", dict(node_limit=2.5), "node_limit must be a whole number of nodes >= 1"),
        ("Pyomo", dict(portfolio=0), "a portfolio needs at least 1 member"),
        ("Pyomo", dict(node_limit=0), "node_limit must be a whole number of nodes >= 1"),
    ],
)
def test_a_bad_value_is_refused_under_the_layers_own_name(layer, given, refused):
    with pytest.raises((OptionError, ValueError, pulp.PulpSolverError), match=refused):
        RUNNERS[layer](WORKSHOP, **given)


@pytest.mark.parametrize("row_lower, row_upper, side", [(-np.inf, np.nan, "upper"), (3, np.nan, "upper"),
                                                        (np.nan, 4, "lower")])
def test_a_nan_row_bound_is_refused_naming_the_row(row_lower, row_upper, side):
    from scipy.optimize import Bounds

    model = dict(integrality=1, bounds=Bounds(0, 5), constraints=([[1, 1]], row_lower, row_upper))
    res = milp([-1, -1], **model)  # scipy's own answers a model error with status 2
    assert (res.status, res.x) == (2, None)
    assert res.message == f"Model error: the {side} bound of row r0 is NaN, which no value satisfies."
    with pytest.raises(ModelError, match=f"the {side} bound of row cap \\(row 1\\) is NaN"):
        model_of_arrays([1.0], csr_array(np.ones((2, 1))), [0, row_lower], [1, row_upper], [0], [1], ["INTEGER"],
                        row_names=["first", "cap"])  # fmt: skip
    m = pyomo_model(WORKSHOP)
    m.broken = pyo.Constraint(expr=m.x[0] + m.x[1] <= float("nan"))
    with pytest.raises(ModelError, match="upper bound of row broken \\(row 2\\) is NaN"):
        SolverFactory("brevantis").solve(m, raise_exception_on_nonoptimal_result=False)
    x = cp.Variable(2, integer=True)
    with pytest.raises(ModelError, match="upper bound of row r4 is NaN"):  # CVXPY's rows have no names
        cp.Problem(cp.Maximize(cp.sum(x)), [x >= 0, x <= 5, cp.sum(x) <= np.nan]).solve(solver=CvxpySolver())


def test_pyomos_legacy_results_load_with_pyomos_own_call():
    # Pyomo's own flow: solve without loading, then m.solutions.load_from.
    m = pyomo_model(WORKSHOP)
    results = pyo.SolverFactory("brevantis").solve(m, load_solutions=False)
    assert str(results.solver.status) == "ok"
    m.solutions.load_from(results)
    assert WORKSHOP.holds([m.x[j].value for j in m.x])


@pytest.mark.parametrize(
    "model, given, ended",
    [(WORKSHOP, {"time_limit": 600}, "optimal"), (WORKSHOP, {"time_limit": np.int64(600)}, "optimal"),
     (endless(), {"node_limit": 50}, "maxIterations")],
    ids=["time_limit", "numpy time_limit", "node_limit"],
)
def test_pyomos_legacy_options_are_brevantis_options(model, given, ended):
    # options= is the legacy name of solver_options: brevantis's own names work there.
    results = pyo.SolverFactory("brevantis").solve(pyomo_model(model), load_solutions=False, options=given)
    assert str(results.solver.termination_condition) == ended


def test_pyomos_legacy_interface_refuses_an_option_it_does_not_have():
    with pytest.raises(ValueError, match="no option mip_gap; its options, .* are time_limit, node_limit"):
        pyo.SolverFactory("brevantis").solve(pyomo_model(WORKSHOP), options={"mip_gap": 0.1})


def test_an_option_a_layer_takes_its_own_way_is_refused_with_that_way():
    for given in ({"relax": True}, {"portfolio": True, "relax": True}):
        with pytest.raises(OptionError, match="scipy takes no option relax: give integrality=0"):
            milp(**arguments(WORKSHOP), options=given)


@pytest.mark.parametrize("given", [{}, {"time_limit": 600}, {"node_limit": 100000}, {"portfolio": 2}])
def test_scipys_node_count_is_told_for_a_proof_and_for_the_search_alone_only_with_disp(given):
    assert milp(**arguments(WORKSHOP), options={**given, "prove": False}).mip_node_count is None
    assert milp(**arguments(WORKSHOP), options={**given, "prove": False, "disp": True}).mip_node_count > 0
    proven = milp(**arguments(WORKSHOP), options=given)
    assert proven.status != 0 or isinstance(proven.mip_node_count, int)


def test_every_documented_import_path_imports():
    import importlib
    import re
    from pathlib import Path

    root = Path(__file__).resolve().parents[2]
    pages = [root / "README.md", *(root / "docs").glob("*.md")]
    named = {name.rstrip(".") for page in pages for name in re.findall(r"\bbrevantis_tools(?:\.\w+)*", page.read_text())}
    named |= {"brevantis_tools.pulp", "brevantis_tools.cvxpy", "brevantis_tools.pyomo", "brevantis_tools.scipy",
              "brevantis_tools.milp", "brevantis_tools.solve"}  # fmt: skip
    missing = []
    for name in sorted(named):
        parts = name.split(".")
        for cut in range(len(parts), 0, -1):  # the longest module, then attributes of it
            try:
                found = importlib.import_module(".".join(parts[:cut]))
            except ModuleNotFoundError:
                continue
            for part in parts[cut:]:
                found = getattr(found, part, None)
            break
        if found is None:
            missing.append(name)
    assert not missing

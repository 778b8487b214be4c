"""brevantis_tools.pulp: PuLP models handed over whole and in order, answered as the module documents.

The tests run with the PuLP line that is installed: PuLP 4 in the development
environment, PuLP 3.3 in the release's (scripts/test-release.sh). Each
answer is checked in that line's own terms; a test of one line only says so.
"""

import contextlib
import importlib
import io
import re
import sys
import warnings

import brevantis
import pulp
import pytest

from brevantis_tools import solve as solving
from brevantis_tools.pulp import BREVANTIS
from brevantis_tools.solve import Result, SolveInterrupted
from brevantis_tools.tree import parse_trace
from sample_problems import LOOSE_ROWS


PULP4 = hasattr(pulp, "LpSolveStatus")
only_pulp4 = pytest.mark.skipif(not PULP4, reason="PuLP 4 only")
only_pulp3 = pytest.mark.skipif(PULP4, reason="PuLP 3.3 only")

# How a completed search's answer reads, with a point and without.
if PULP4:
    POINT = (pulp.LpSolveStatus.Undefined, True)
    NO_POINT = (pulp.LpSolveStatus.Undefined, False)
else:
    POINT = (pulp.LpStatusUndefined, pulp.LpSolutionIntegerFeasible)
    NO_POINT = (pulp.LpStatusNotSolved, pulp.LpSolutionNoSolutionFound)


@pytest.fixture(autouse=True)
def the_search_alone(monkeypatch, request):
    # These tests check the adapter on the search alone, whose answers they
    # know: the handover, the log, the options, the stops. Proven answers
    # through PuLP, its duals among them, are PuLP's own suite's
    # (test_tools_pulp_suites.py) and the layers' (test_tools_layers.py).
    # The tests of the solver's settings keep its own defaults.
    if request.node.originalname not in ("test_options_left_at_their_defaults_are_accepted",
                                         "test_solver_round_trips_through_pulp"):
        monkeypatch.setitem(BREVANTIS.__init__.__kwdefaults__, "prove", False)


def stopped(status, point):
    """How a search that ``status`` stopped reads, with a point or without."""
    if not PULP4:
        return POINT if point else NO_POINT
    stops = {
        "ITERATION_LIMIT": pulp.LpSolveStatus.NodeLimit,
        "TIME_LIMIT": pulp.LpSolveStatus.TimeLimit,
        "INTERRUPTED": pulp.LpSolveStatus.Interrupted,
    }
    return (stops[status], point)


if not hasattr(pulp.LpProblem, "add_variable"):
    # PuLP 3.3.0 makes a variable on its own; 3.3.1 added PuLP 4's way, which the tests use.
    pulp.LpProblem.add_variable = lambda prob, name, *bounds, **kind: pulp.LpVariable(name, *bounds, **kind)


def answer(prob, returned):
    """The answer in the installed line's terms: PuLP 4's stats, PuLP 3.3's two codes."""
    if PULP4:
        return returned.status, returned.has_solution
    assert returned == prob.status
    return prob.status, prob.sol_status


def workshop(rows=(("wood", 6, 4, 24), ("finishing", 1, 2, 6))):
    """The README's workshop: brevantis answers 18 at (2, 2) where (4, 0) earns 20."""
    prob = pulp.LpProblem("workshop", pulp.LpMaximize)
    tables = prob.add_variable("tables", 0, 10, pulp.LpInteger)
    chairs = prob.add_variable("chairs", 0, 10, pulp.LpInteger)
    prob += 5 * tables + 4 * chairs
    for name, per_table, per_chair, hours in rows:
        prob += per_table * tables + per_chair * chairs <= hours, name
    return prob, tables, chairs


def parity(with_way_out):
    """2x - 2y + b = 1: no integral point with b = 0, and the search never ends there.

    With ``with_way_out`` the binary b may be 1, which the search meets first
    (x = y = 100) before it runs to the node limit under b = 0.
    """
    prob = pulp.LpProblem("parity", pulp.LpMinimize)
    b = prob.add_variable("b", 0, 1 if with_way_out else 0, pulp.LpInteger)
    x = prob.add_variable("x", 0, None, pulp.LpInteger)
    y = prob.add_variable("y", 0, None, pulp.LpInteger)
    prob += b
    prob += 2 * x - 2 * y + b == 1, "odd"
    return prob


# -- translation: each case's answer is the model's optimum, which brevantis finds


def rows_with_constants():
    prob = pulp.LpProblem("constants", pulp.LpMinimize)
    x = prob.add_variable("x", 0)
    y = prob.add_variable("y", 0, cat=pulp.LpInteger)
    prob += x + y + 1.5
    prob += 2 * x + 1 == 7  # x = 3
    prob += y + 2 >= 5  # y >= 3
    prob += 10 - x >= y - 1  # x + y <= 11
    return prob, {x: 3, y: 3}, 7.5


def maximised_integers():
    prob, tables, chairs = workshop()
    prob.objective += 10
    return prob, {tables: 2, chairs: 2}, 28


def binaries():
    prob = pulp.LpProblem("binaries", pulp.LpMaximize)
    a, b, c = (prob.add_variable(name, cat=pulp.LpBinary) for name in "abc")
    prob += 4 * a + 2 * b + 3 * c
    prob += a + b + c <= 2
    return prob, {a: 1, b: 0, c: 1}, 7


def bounds():
    prob = pulp.LpProblem("bounds", pulp.LpMinimize)
    x = prob.add_variable("x", -3.5)  # no upper bound
    y = prob.add_variable("y", -2.5, 4, pulp.LpInteger)
    free = prob.add_variable("free")
    prob += x + y
    prob += free == -7
    return prob, {x: -3.5, y: -2, free: -7}, -5.5


def empty_objective():
    prob = pulp.LpProblem("empty", pulp.LpMinimize)
    x = prob.add_variable("x", 0, cat=pulp.LpInteger)
    y = prob.add_variable("y", cat=pulp.LpInteger)
    prob += x == 2
    prob += y >= 3
    prob += y <= 3
    return prob, {x: 2, y: 3}, None


def constant_objective():
    prob = pulp.LpProblem("constant", pulp.LpMaximize)
    x = prob.add_variable("x", 0, cat=pulp.LpInteger)
    prob += 5
    prob += x == 1
    return prob, {x: 1}, 5


def variable_in_no_row():
    prob = pulp.LpProblem("alone", pulp.LpMinimize)
    x = prob.add_variable("x")
    alone = prob.add_variable("alone", 2, 2, pulp.LpInteger)
    if not PULP4:
        # PuLP 3.3 knows of a variable in no row only once it is added
        # (3.3.1 and later warn that the call goes away).
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            prob.addVariable(alone)
    prob += x
    prob += x >= 1
    return prob, {x: 1, alone: 2}, 1


def mangled_names():
    # PuLP turns spaces (and PuLP 3.3 dashes) into underscores: two of these
    # end up with the same name.
    prob = pulp.LpProblem("names", pulp.LpMinimize)
    spaced, underscored, dashed = (prob.add_variable(name) for name in ("a b", "a_b", "c-d"))
    assert spaced.name == underscored.name == "a_b"
    prob += spaced + underscored + dashed
    prob += spaced == 1
    prob += underscored == 2
    prob += dashed == 3
    return prob, {spaced: 1, underscored: 2, dashed: 3}, 6


@pytest.mark.parametrize(
    "case",
    [
        rows_with_constants,
        maximised_integers,
        binaries,
        bounds,
        empty_objective,
        constant_objective,
        variable_in_no_row,
        mangled_names,
    ],
)
def test_models_are_handed_over_whole(case):
    prob, expected, objective = case()
    returned = prob.solve(BREVANTIS(msg=False))
    assert answer(prob, returned) == POINT
    for var, value in expected.items():
        assert var.varValue == pytest.approx(value, abs=1e-9), var.name
    if objective is None:
        assert prob.objective is None
    else:
        assert pulp.value(prob.objective) == pytest.approx(objective)
    if PULP4:
        # The stats' objective is the model's, constant included, and no bound is claimed.
        assert returned.objective == pytest.approx(0.0 if objective is None else objective)
        assert returned.best_bound is None
    assert prob.valid(1e-6)


def test_binary_goes_over_as_binary_with_its_bounds():
    prob, *_ = binaries()
    model, _ = BREVANTIS().buildSolverModel(prob)
    assert [(v.kind, v.lower, v.upper) for v in model.variables] == [("BINARY", 0.0, 1.0)] * 3


@pytest.mark.parametrize("mip, expected", [(True, 2.0), (False, 2.5)])
def test_mip_false_solves_the_relaxation(mip, expected):
    prob = pulp.LpProblem("half", pulp.LpMaximize)
    x = prob.add_variable("x", 0, 10, pulp.LpInteger)
    prob += x
    prob += 2 * x <= 5
    prob.solve(BREVANTIS(msg=False, mip=mip))
    assert x.varValue == pytest.approx(expected)


def test_a_blending_model_in_pulps_own_style():
    # The blending case study of PuLP's documentation: the optimum is 0.97
    # (34% chicken); brevantis finds a feasible blend that costs more.
    prob = pulp.LpProblem("The Whiskas Problem".replace(" ", "_"), pulp.LpMinimize)
    chicken = prob.add_variable("ChickenPercent", 0, None, pulp.LpInteger)
    beef = prob.add_variable("BeefPercent", 0, None, pulp.LpInteger)
    prob += 0.013 * chicken + 0.008 * beef, "Total Cost of Ingredients per can"
    prob += chicken + beef == 100, "PercentagesSum"
    prob += 0.100 * chicken + 0.200 * beef >= 8.0, "ProteinRequirement"
    prob += 0.080 * chicken + 0.100 * beef >= 6.0, "FatRequirement"
    prob += 0.001 * chicken + 0.005 * beef <= 2.0, "FibreRequirement"
    prob += 0.002 * chicken + 0.005 * beef <= 0.4, "SaltRequirement"
    returned = prob.solve(BREVANTIS(msg=False))
    if PULP4:
        assert (returned.status_str, returned.has_solution) == ("Undefined", True)
    else:
        assert (pulp.LpStatus[prob.status], pulp.LpSolution[prob.sol_status]) == ("Undefined", "Solution Found")
    assert (chicken.varValue, beef.varValue) == (50, 50)
    assert pulp.value(prob.objective) == pytest.approx(1.05)
    assert prob.valid(1e-6)


# -- order


def reversible():
    """A model whose answer depends on the order of its variables: 22 one way, 23 the other."""
    prob = pulp.LpProblem("reversible", pulp.LpMaximize)
    x = [prob.add_variable(f"x{i}", 0, 10, pulp.LpInteger) for i in range(3)]
    return prob, x, [(1, 8, 5, 17), (2, 6, 1, 10)], [1, 7, 7]


def solve_by_hand(order, rows, profits):
    """The same model built with the module, variables in ``order`` (indices into x)."""
    problem = brevantis.Problem("reversible", brevantis.MAXIMIZE)
    for position, i in enumerate(order):
        problem.add_variable(f"x{i}", brevantis.INTEGER)
        problem.set_variable_bounds(position, 0.0, 10.0)
        problem.set_objective_coefficient(position, profits[i])
    for *coefficients, rhs in rows:
        row = problem.add_constraint("row", brevantis.LESS_EQUAL, rhs)
        for position, i in enumerate(order):
            problem.add_constraint_coefficient(row, position, coefficients[i])
    values = brevantis.Solver().solve(problem).get_values()
    return {f"x{i}": values[position] for position, i in enumerate(order)}


@pytest.mark.parametrize("order, objective", [([0, 1, 2], 22), ([2, 1, 0], 23)])
def test_variables_go_over_as_first_met(order, objective):
    prob, x, rows, profits = reversible()
    prob += pulp.lpSum(profits[i] * x[i] for i in order)
    for *coefficients, rhs in rows:
        prob += pulp.lpSum(coefficients[i] * x[i] for i in range(3)) <= rhs
    # Name order, which PuLP then keeps, is not the order handed over.
    prob.variables()
    prob.solve(BREVANTIS(msg=False))
    assert pulp.value(prob.objective) == pytest.approx(objective)
    assert {v.name: v.varValue for v in x} == pytest.approx(solve_by_hand(order, rows, profits))


def test_variables_in_no_objective_follow_the_rows():
    prob = pulp.LpProblem("rows", pulp.LpMinimize)
    a, b, c, d = (prob.add_variable(name) for name in "dcba")
    prob += b
    prob += c + a + b >= 1
    prob += d + a >= 1
    assert [v.name for v in BREVANTIS().buildSolverModel(prob)[1]] == ["c", "b", "d", "a"]


@pytest.mark.parametrize("rows, expected", [(("wood", "finishing"), 15), (("finishing", "wood"), 14)])
def test_rows_go_over_in_the_order_added(rows, expected):
    # The README's example: the order of two rows decides the answer.
    hours = {"wood": ("wood", 6, 4, 24), "finishing": ("finishing", 2, 3, 7)}
    prob, _, _ = workshop([hours[name] for name in rows])
    prob.solve(BREVANTIS(msg=False))
    assert pulp.value(prob.objective) == expected


# -- statuses


def result(status, point):
    return Result(status, 18.0 if point else None, [2.0, 2.0] if point else None)


@pytest.mark.parametrize(
    "status, point, expected",
    [
        ("OPTIMAL", True, POINT),
        ("INFEASIBLE", False, NO_POINT),
        *[
            (status, point, stopped(status, point))
            for status in ("ITERATION_LIMIT", "TIME_LIMIT")
            for point in (True, False)
        ],
    ],
)
def test_status_table(monkeypatch, status, point, expected):
    monkeypatch.setattr(solving, "solve", lambda model, **options: result(status, point))
    prob, tables, chairs = workshop()
    tables.setInitialValue(1)
    returned = prob.solve(BREVANTIS(msg=False))
    assert answer(prob, returned) == expected
    assert (tables.varValue, chairs.varValue) == ((2.0, 2.0) if point else (None, None))
    if PULP4:
        assert returned.objective == (18.0 if point else None)


def interrupt_with(monkeypatch, point):
    def interrupted(model, **options):
        raise SolveInterrupted(result("INTERRUPTED", point))

    monkeypatch.setattr(solving, "solve", interrupted)


@only_pulp4
@pytest.mark.parametrize("point", [True, False])
def test_ctrl_c_ends_the_solve_with_the_point_so_far(monkeypatch, point):
    interrupt_with(monkeypatch, point)
    prob, tables, _ = workshop()
    stats = prob.solve(BREVANTIS(msg=False))
    assert answer(prob, stats) == stopped("INTERRUPTED", point)
    assert tables.varValue == (2.0 if point else None)


@only_pulp3
@pytest.mark.parametrize("point", [True, False])
def test_ctrl_c_leaves_the_point_so_far_and_goes_on(monkeypatch, point):
    interrupt_with(monkeypatch, point)
    prob, tables, _ = workshop()
    with pytest.raises(SolveInterrupted):
        prob.solve(BREVANTIS(msg=False))
    assert (prob.status, prob.sol_status) == (POINT if point else NO_POINT)
    assert tables.varValue == (2.0 if point else None)


@pytest.mark.parametrize(
    "make, status, expected",
    [
        (lambda: workshop()[0], "OPTIMAL", POINT),
        (lambda: parity(with_way_out=True), "ITERATION_LIMIT", stopped("ITERATION_LIMIT", True)),
        (lambda: parity(with_way_out=False), "ITERATION_LIMIT", stopped("ITERATION_LIMIT", False)),
    ],
    ids=["completed", "node limit with a point", "node limit without"],
)
def test_statuses_of_real_searches(make, status, expected):
    prob = make()
    solver = BREVANTIS(msg=False)
    returned = prob.solve(solver)
    assert (solver.result.status, answer(prob, returned)) == (status, expected)


def test_no_integral_point_is_not_a_proof_of_infeasibility():
    prob = pulp.LpProblem("between", pulp.LpMinimize)
    x = prob.add_variable("x", 0.2, 0.8, pulp.LpInteger)
    prob += x
    x.setInitialValue(0.5)
    returned = prob.solve(BREVANTIS(msg=False))
    assert answer(prob, returned) == NO_POINT and x.varValue is None


def slow_parity():
    """parity() with loose rows: each node costs more, and the search outlasts any limit here."""
    prob = parity(with_way_out=True)
    x = prob.variablesDict()["x"]
    for r in range(LOOSE_ROWS):
        prob += x <= 1e9, f"loose{r}"
    return prob


@pytest.mark.parametrize(
    "make, limit, point",
    [(slow_parity, 60, True), (lambda: parity(with_way_out=False), 0, False)],
    ids=["with the point found before it", "before any point"],
)
def test_time_limit_stops_the_search(make, limit, point, limit_runs_out_when):
    prob = make()
    # The limit runs out once the search has found its point, however busy the machine.
    limit_runs_out_when(lambda reader: reader.incumbent is not None)
    solver = BREVANTIS(timeLimit=limit)
    shown = io.StringIO()
    with contextlib.redirect_stdout(shown):
        returned = prob.solve(solver)
    assert (solver.result.status, answer(prob, returned)) == ("TIME_LIMIT", stopped("TIME_LIMIT", point))
    # The log, not the trace: a header, a progress line or two, the summary.
    log = shown.getvalue().splitlines()
    assert log[-1].startswith("time limit reached: ") and not any(line.startswith("Node ") for line in log)
    if point:
        assert solver.result.exact is True  # integers: the printed ones are exact
        values = {v.name: v.varValue for v in prob.variables()}
        assert (values["b"], values["x"], values["y"]) == (1, 100, 100)
        assert prob.valid(1e-6)


def test_time_limit_not_reached_gives_the_whole_answer():
    prob, tables, chairs = workshop()
    solver = BREVANTIS(msg=False, timeLimit=60)
    returned = prob.solve(solver)
    assert (solver.result.status, solver.result.exact) == ("OPTIMAL", True)
    assert (tables.varValue, chairs.varValue, answer(prob, returned)) == (2, 2, POINT)


# -- warm start


def blend():
    """The README's blend: one feasible point, which the repair misses (INFEASIBLE)."""
    prob = pulp.LpProblem("blend", pulp.LpMinimize)
    a = prob.add_variable("a", 0)
    b = prob.add_variable("b", 0)
    prob += 2 * a + 3 * b
    prob += a + b == 100
    prob += 0.1 * a + 0.25 * b == 20
    return prob, a, b


@pytest.mark.parametrize(
    "start, warm, expected",
    [
        ({"tables": 4, "chairs": 0}, True, (4, 0)),  # better than brevantis's 18: kept
        ({"tables": 4, "chairs": 0}, False, (2, 2)),  # not asked for
        ({"tables": 0, "chairs": 0}, True, (2, 2)),  # worse
        ({"tables": 5, "chairs": 0}, True, (2, 2)),  # breaks the wood row
        ({"tables": 3.5, "chairs": 0}, True, (2, 2)),  # not integral
        ({"tables": 4}, True, (2, 2)),  # a variable without a value
    ],
)
def test_warm_start_is_kept_when_valid_and_better(start, warm, expected):
    prob, tables, chairs = workshop()
    for var in (tables, chairs):
        if var.name in start:
            var.setInitialValue(start[var.name])
    solver = BREVANTIS(msg=False)
    solver.warmStart = warm
    assert answer(prob, prob.solve(solver)) == POINT
    assert (tables.varValue, chairs.varValue) == expected
    assert solver.result.objective == 18  # what brevantis found, whichever is reported


@pytest.mark.parametrize(
    "sense, start, search, better",
    [
        ("MAXIMIZE", 1e9 + 1, 1e9, False),  # within the relative tolerance: the same objective
        ("MAXIMIZE", 1e9 + 1e4, 1e9, True),
        ("MINIMIZE", 1e9 - 1, 1e9, False),
        ("MINIMIZE", 0.5, 0.5 + 1e-7, False),  # near 0 the tolerance is 1e-6 itself
        ("MINIMIZE", 0.5, 0.5 + 1e-5, True),
        ("MINIMIZE", 0.5, None, True),  # the search found no point
    ],
)
def test_a_warm_start_beats_the_search_by_more_than_the_relative_tolerance(sense, start, search, better):
    from brevantis_tools.model import Model
    from brevantis_tools.pulp import _better

    model = Model("one", sense)
    model.add_variable("x", "CONTINUOUS", 0.0, 2e9, 1.0)
    assert _better(model, [start], search) is better


def test_warm_start_outside_the_bounds_is_ignored():
    prob, tables, chairs = workshop()
    tables.setInitialValue(4)
    chairs.setInitialValue(0)
    tables.upBound = 3
    solver = BREVANTIS(msg=False, warmStart=True)
    prob.solve(solver)
    assert [tables.varValue, chairs.varValue] == solver.result.values != [4, 0]


def test_warm_start_answers_when_brevantis_finds_no_point():
    prob, a, b = blend()
    a.setInitialValue(100 / 3)
    b.setInitialValue(200 / 3)
    solver = BREVANTIS(msg=False, warmStart=True)
    returned = prob.solve(solver)
    assert solver.result.status == "INFEASIBLE"
    assert answer(prob, returned) == POINT
    assert (a.varValue, b.varValue) == (100 / 3, 200 / 3)


# -- options


@pytest.mark.parametrize(
    "options, named",
    [
        ({"gapRel": -0.1}, "gapRel must be a finite number >= 0"),
        ({"gapAbs": float("inf")}, "gapAbs must be a finite number >= 0"),
        ({"threads": 4}, "threads=4"),
        ({"options": ["presolve off"]}, "options=['presolve off']"),
        ({"keepFiles": True}, "keepFiles=True"),
        ({"path": "/usr/bin/solver"}, "path='/usr/bin/solver'"),
        ({"logPath": "solve.log"}, "logPath='solve.log'"),
        ({"timeMode": "cpu"}, "timeMode='cpu'"),
        ({"timeLimit": -1}, "timeLimit"),
        ({"timeLimit": "10"}, "timeLimit"),
        ({"timeLimit": True}, "timeLimit"),
        ({"timeLimit": float("nan")}, "timeLimit"),
        ({"maxNodes": 0}, "maxNodes must be a whole number of nodes >= 1"),
        ({"maxNodes": 2.5}, "maxNodes must be"),
        ({"portfolio": 2.5}, "portfolio must be True, False, a number of members"),
        ({"portfolio": 0}, "a portfolio needs at least 1 member, not 0"),
        ({"portfolio": [["bounds"]]}, "portfolio must be"),
        ({"portfolio": True, "mip": False}, "not its relaxation"),
        ({"trace": ""}, "trace"),
        ({"trace": 1}, "trace"),
    ],
)
def test_options_it_cannot_honour_are_refused(options, named):
    with pytest.raises(pulp.PulpSolverError, match=f"^BREVANTIS.*{re.escape(named)}"):
        BREVANTIS(**options)


@pytest.mark.parametrize(
    "change, named",
    [
        (lambda solver: setattr(solver, "timeLimit", -1), "timeLimit"),
        (lambda solver: solver.options.append("presolve off"), "options"),
    ],
)
def test_options_set_after_it_was_made_are_refused_when_it_solves(change, named):
    prob, tables, _ = workshop()
    solver = BREVANTIS(msg=False)
    change(solver)
    with pytest.raises(pulp.PulpSolverError, match=named):
        prob.solve(solver)
    assert tables.varValue is None


def test_options_left_at_their_defaults_are_accepted():
    solver = BREVANTIS(
        gapRel=None, gapAbs=None, threads=1, options=[], keepFiles=False, path=None, logPath=None
    )
    assert solver.toDict() == {"solver": "BREVANTIS", "mip": True, "msg": True, "warmStart": False}


def test_solve_arguments_are_refused():
    prob, _, _ = workshop()
    with pytest.raises(pulp.PulpSolverError, match="use_mps"):
        prob.solve(BREVANTIS(msg=False), use_mps=False)


IN_PROCESS_AND_CHILD = pytest.mark.parametrize("limit", [None, 60], ids=["in this process", "in a child"])


def shown_on_sys_stdout(prob, solver):
    """What the solve writes to sys.stdout, as text."""
    shown = io.StringIO()
    with contextlib.redirect_stdout(shown):
        prob.solve(solver)
    return shown.getvalue()


@IN_PROCESS_AND_CHILD
def test_msg_prints_a_short_log_on_sys_stdout(fd_stdout, limit):
    prob, _, _ = workshop()
    solver = BREVANTIS(timeLimit=limit)
    lines = shown_on_sys_stdout(prob, solver).splitlines()
    # No progress line in a solve shorter than a second. The summary counts
    # the nodes brevantis processed when their count was read from its
    # trace, as a child's is; a solve here writes none, which is what keeps
    # it as fast as msg=False.
    assert lines == [
        "brevantis: workshop, maximize, 2 variables (2 integer), 2 rows, 4 coefficients",
        *(["time limit 60 s: the search runs in a child process"] if limit else []),
        lines[-1],
    ]
    nodes = "" if not limit else ("1 node in " if solver.result.nodes == 1 else f"{solver.result.nodes} nodes in ")
    summary = rf"search complete: {nodes}\d+\.\d\d s; best objective 18 \(not proven optimal\)"
    assert re.fullmatch(summary, lines[-1])
    assert fd_stdout() == b""
    assert (solver.result.nodes is None) is (not limit)


def test_msg_false_prints_nothing(fd_stdout):
    prob, _, _ = workshop()
    assert (shown_on_sys_stdout(prob, BREVANTIS(msg=False)), fd_stdout()) == ("", b"")


@IN_PROCESS_AND_CHILD
def test_trace_true_prints_the_search_trace_instead_of_the_log(fd_stdout, limit):
    prob, _, _ = workshop()
    solver = BREVANTIS(trace=True, timeLimit=limit)
    with contextlib.redirect_stdout(io.StringIO()) as shown:
        returned = prob.solve(solver)
    trace = shown.getvalue()
    assert parse_trace(trace).nodes_processed == solver.result.nodes > 0
    assert "brevantis:" not in trace and fd_stdout() == b""
    if PULP4:  # the stats count the nodes the trace told
        assert returned.nodes == solver.result.nodes


@pytest.mark.parametrize("kind", [1, 2])
def test_sos_constraints_are_refused_not_ignored(kind):
    prob = pulp.LpProblem("sos", pulp.LpMaximize)
    x = [prob.add_variable(f"x{i}", 0, 1) for i in range(3)]
    prob += pulp.lpSum(x)
    prob += pulp.lpSum(x) <= 2, "total"
    weights = {v: i + 1 for i, v in enumerate(x)}
    if PULP4:
        from pulp import _rustcore

        prob.add_sos_group(getattr(_rustcore.SosKind, f"Sos{kind}"), "group", weights)
    else:
        getattr(prob, f"sos{kind}")["group"] = weights
    with pytest.raises(pulp.PulpSolverError, match="cannot honour SOS constraints"):
        prob.solve(BREVANTIS(msg=False))
    assert [v.varValue for v in x] == [None] * 3


@pytest.mark.parametrize("msg", [True, False])
def test_trace_to_a_file_keeps_the_log_as_asked(tmp_path, msg):
    prob, _, _ = workshop()
    solver = BREVANTIS(msg=msg, trace=tmp_path / "trace.txt")
    shown = shown_on_sys_stdout(prob, solver)
    assert parse_trace((tmp_path / "trace.txt").read_text()).nodes_processed == solver.result.nodes
    assert shown.startswith("brevantis: workshop") if msg else shown == ""


def test_a_log_shows_a_kept_warm_start():
    prob, tables, chairs = workshop()
    tables.setInitialValue(4)
    chairs.setInitialValue(0)
    lines = shown_on_sys_stdout(prob, BREVANTIS(warmStart=True)).splitlines()
    assert lines[-1] == "warm start kept: objective 20, better than the search's"


# -- PuLP's machinery


SOLVERS = [
    BREVANTIS(),
    BREVANTIS(mip=False, msg=False, timeLimit=0, warmStart=True),
    BREVANTIS(timeLimit=2.5, trace=True),
    BREVANTIS(maxNodes=50, portfolio=2),
    BREVANTIS(trace="trace.txt"),
]


@pytest.mark.parametrize("solver", SOLVERS)
def test_solver_round_trips_through_pulp(solver, tmp_path):
    data = solver.toDict()
    assert data["solver"] == "BREVANTIS"
    solver.toJson(tmp_path / "solver.json")
    for again in (
        pulp.getSolverFromDict(data),
        pulp.getSolverFromJson(tmp_path / "solver.json"),
        pulp.getSolver("BREVANTIS", **{k: v for k, v in data.items() if k != "solver"}),
        solver.copy(),
    ):
        assert type(again) is BREVANTIS and again.toDict() == data


def test_pulp_lists_it_as_available():
    assert BREVANTIS().available()
    assert "BREVANTIS" in pulp.listSolvers(onlyAvailable=True)


def test_problem_round_trip_keeps_the_order_and_the_answer():
    prob, x, rows, profits = reversible()
    prob += pulp.lpSum(profits[i] * x[i] for i in (2, 1, 0))
    for *coefficients, rhs in rows:
        prob += pulp.lpSum(coefficients[i] * x[i] for i in range(3)) <= rhs
    _, copy = pulp.LpProblem.fromDict(prob.toDict())
    for problem in (prob, copy):
        problem.solve(pulp.getSolverFromDict(BREVANTIS(msg=False).toDict()))
    assert {v.name: v.varValue for v in copy.variables()} == {v.name: v.varValue for v in x}
    assert pulp.value(copy.objective) == pytest.approx(23)


def test_resolve_solves_the_changed_problem():
    prob, tables, chairs = workshop()
    prob.solve(BREVANTIS(msg=False))
    assert (tables.varValue, chairs.varValue) == (2, 2)
    # PuLP 3.3.0 has only its dict of rows.
    (getattr(prob, "get_constraint_by_name", None) or prob.constraints.get)("finishing").changeRHS(0)
    assert answer(prob, prob.resolve()) == POINT
    assert (tables.varValue, chairs.varValue) == (0, 0)
    prob += tables + chairs >= 1, "one"
    assert answer(prob, prob.resolve()) == NO_POINT
    assert (tables.varValue, chairs.varValue) == (None, None)


def test_without_pulp_the_import_names_the_extra(monkeypatch):
    monkeypatch.setitem(sys.modules, "pulp", None)
    monkeypatch.delitem(sys.modules, "brevantis_tools.pulp")
    with pytest.raises(ImportError, match=r"pip install '\.\[pulp\]' in the root folder of a clone"):
        importlib.import_module("brevantis_tools.pulp")

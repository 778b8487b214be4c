"""Bad input from Python: each case gets a clear error or a defined result."""

import math

import brevantis
import pytest
from recorded_model import (
    INFEASIBLE,
    OPTIMAL,
    RecordedModel,
    check_solution,
)

NAN, INF = math.nan, math.inf


def base(objective=1.0, rhs=2.5, coeff=1.0, lower=0.0, upper=3.0):
    """Maximise x, x integer in lower..upper, coeff * x <= rhs: x = 2 when finite."""
    model = RecordedModel("base", brevantis.MAXIMIZE)
    x = model.add_variable(brevantis.INTEGER, (lower, upper), objective)
    model.add_constraint(brevantis.LESS_EQUAL, rhs, [(x, coeff)])
    return model


def outcome(solution):
    return int(solution.get_status()), solution.get_objective_value(), solution.get_values()


# Every numeric argument of the base model at NaN and at both infinities.
# Surprising but defined results are marked.
NON_FINITE = [
    # A NaN objective never beats the starting incumbent, so nothing is accepted.
    ("objective", NAN, (INFEASIBLE, -INF, [0.0])),
    # Surprising: the point found has objective +inf, and an infinite incumbent
    # objective reads as INFEASIBLE, with the point's values kept.
    ("objective", INF, (INFEASIBLE, INF, [2.0])),
    # x starts at its lower bound 0, where 0 * -inf is NaN.
    ("objective", -INF, (INFEASIBLE, -INF, [0.0])),
    # A NaN right-hand side names no bound, so the row never holds.
    ("rhs", NAN, (INFEASIBLE, -INF, [0.0])),
    ("rhs", INF, (OPTIMAL, 3.0, [3.0])),
    ("rhs", -INF, (INFEASIBLE, -INF, [0.0])),
    # A left-hand side that is not finite never holds; for -inf * 3 <= 2.5
    # too, which is surprising but keeps NaN and overflow out of accepted points.
    ("coeff", NAN, (INFEASIBLE, -INF, [0.0])),
    ("coeff", INF, (INFEASIBLE, -INF, [0.0])),
    ("coeff", -INF, (INFEASIBLE, -INF, [0.0])),
    # A NaN lower bound leaves x no room to move down from its upper bound 3.
    ("lower", NAN, (INFEASIBLE, -INF, [0.0])),
    ("lower", INF, (INFEASIBLE, -INF, [0.0])),
    ("lower", -INF, (OPTIMAL, 2.0, [2.0])),
    ("upper", NAN, (INFEASIBLE, -INF, [0.0])),
    ("upper", INF, (OPTIMAL, 2.0, [2.0])),
    ("upper", -INF, (INFEASIBLE, -INF, [0.0])),
]


@pytest.mark.parametrize(
    "argument, value, expected", NON_FINITE, ids=[f"{a}={v}" for a, v, _ in NON_FINITE]
)
def test_non_finite_numbers_give_defined_results(argument, value, expected):
    model = base(**{argument: value})
    solution = model.solve()
    check_solution(model, solution)
    assert outcome(solution) == expected


def test_infinite_coefficient_times_zero_is_not_feasible():
    # x sits at 0, where inf * 0 is NaN: the point was once accepted.
    model = RecordedModel("nan row", brevantis.MAXIMIZE)
    x = model.add_variable(brevantis.CONTINUOUS)
    model.add_constraint(brevantis.LESS_EQUAL, -2.0, [(x, INF)])
    assert outcome(model.solve()) == (INFEASIBLE, -INF, [0.0])


BIG = 2**31
VARIABLE_RANGE = (IndexError, "Variable index out of range")
CONSTRAINT_RANGE = (IndexError, "Constraint index out of range")
# Every index argument at and past the ends of its list and of the 32-bit
# range, on the base model (one variable, one constraint): (call, expected),
# expected being TypeError, (IndexError, message), or None when the call is
# accepted and changes nothing the solve can see.
INDICES = {
    "objective index -1": (lambda p: p.set_objective_coefficient(-1, 5.0), None),
    "objective index at end": (lambda p: p.set_objective_coefficient(1, 5.0), None),
    "objective index 2**31-1": (lambda p: p.set_objective_coefficient(BIG - 1, 5.0), None),
    "objective index -2**31": (lambda p: p.set_objective_coefficient(-BIG, 5.0), None),
    "objective index 2**31": (lambda p: p.set_objective_coefficient(BIG, 5.0), TypeError),
    "objective index -2**31-1": (lambda p: p.set_objective_coefficient(-BIG - 1, 5.0), TypeError),
    "bounds index -1": (lambda p: p.set_variable_bounds(-1, 0.0, 1.0), VARIABLE_RANGE),
    "bounds index at end": (lambda p: p.set_variable_bounds(1, 0.0, 1.0), VARIABLE_RANGE),
    "bounds index 2**31-1": (lambda p: p.set_variable_bounds(BIG - 1, 0.0, 1.0), VARIABLE_RANGE),
    "bounds index -2**31": (lambda p: p.set_variable_bounds(-BIG, 0.0, 1.0), VARIABLE_RANGE),
    "bounds index 2**31": (lambda p: p.set_variable_bounds(BIG, 0.0, 1.0), TypeError),
    "row index -1": (lambda p: p.add_constraint_coefficient(-1, 0, 1.0), CONSTRAINT_RANGE),
    "row index at end": (lambda p: p.add_constraint_coefficient(1, 0, 1.0), CONSTRAINT_RANGE),
    "row index 2**31-1": (lambda p: p.add_constraint_coefficient(BIG - 1, 0, 1.0), CONSTRAINT_RANGE),
    "row index 2**31": (lambda p: p.add_constraint_coefficient(BIG, 0, 1.0), TypeError),
    "key -1": (lambda p: p.add_constraint_coefficient(0, -1, 9.0), None),
    "key at end": (lambda p: p.add_constraint_coefficient(0, 1, 9.0), None),
    "key past end, int coefficient 0": (lambda p: p.add_constraint_coefficient(0, 7, 0), None),
    "key -2**31": (lambda p: p.add_constraint_coefficient(0, -BIG, 9.0), None),
    "key 2**31": (lambda p: p.add_constraint_coefficient(0, BIG, 9.0), TypeError),
}


@pytest.mark.parametrize("call, expected", INDICES.values(), ids=INDICES.keys())
def test_indices_at_the_edges(call, expected):
    model = base()
    if expected is None:
        assert call(model.problem) is None
    elif expected is TypeError:
        with pytest.raises(TypeError):
            call(model.problem)
    else:
        error, message = expected
        with pytest.raises(error) as raised:
            call(model.problem)
        assert str(raised.value) == message
    assert outcome(model.solve()) == (OPTIMAL, 2.0, [2.0])
    assert model.problem.add_variable("y") == 1


def test_a_key_at_the_end_takes_effect_once_the_variable_exists():
    model = base()
    model.add_constraint_coefficient(0, 1, 1.0)  # x + y <= 2.5, y not there yet
    model.add_variable(brevantis.CONTINUOUS, (2.0, 2.0))
    solution = model.solve()
    check_solution(model, solution)
    assert outcome(solution) == (OPTIMAL, 0.0, [0.0, 2.0])


NAMES = {
    "str UTF-8": "caf\u00e9",
    "str non-ASCII": "Gr\u00f6\u00dfe \u2603",
    "str NUL inside": "a\x00b",
    "empty": "",
    "bytes": b"name",
    "bytes not UTF-8": b"caf\xe9",
    "bytes invalid UTF-8": b"\xff\xfe\x80",
    "empty bytes": b"",
    "bytearray": bytearray(b"name"),
    "bytearray NUL inside": bytearray(b"a\x00b"),
}


@pytest.mark.parametrize("name", NAMES.values(), ids=NAMES.keys())
def test_names_are_stored_byte_for_byte(name, fd_stdout):
    # A str is stored as UTF-8, bytes as they are; the problem's name is
    # readable only through the summary report of a verbose solve.
    problem = brevantis.Problem(name, brevantis.MAXIMIZE)
    x = problem.add_variable(name, brevantis.INTEGER)
    problem.set_variable_bounds(x, 0.0, 1.0)
    problem.add_constraint(name, brevantis.LESS_EQUAL, 1.0)
    solver = brevantis.Solver()
    solver.set_verbose(True)
    assert solver.solve(problem).get_status() == brevantis.OPTIMAL
    stored = name.encode() if isinstance(name, str) else bytes(name)
    assert b"\nProblem Name: " + stored + b"\nObjective Type: Maximize\n" in fd_stdout()


@pytest.mark.parametrize("name", ["\udc80", "a\ud800b"], ids=["lone low", "lone high"])
def test_a_str_with_lone_surrogates_is_refused(name):
    with pytest.raises(TypeError):
        brevantis.Problem(name, brevantis.MAXIMIZE)
    problem = brevantis.Problem("p", brevantis.MAXIMIZE)
    with pytest.raises(TypeError):
        problem.add_variable(name)
    with pytest.raises(TypeError):
        problem.add_constraint(name, brevantis.EQUAL, 0.0)
    assert problem.add_variable("x") == 0
    assert problem.add_constraint("c", brevantis.EQUAL, 0.0) == 0


def test_no_variables():
    problem = brevantis.Problem("empty", brevantis.MINIMIZE)
    assert outcome(brevantis.Solver().solve(problem)) == (OPTIMAL, 0.0, [])
    problem.add_constraint("0 <= -1", brevantis.LESS_EQUAL, -1.0)
    assert outcome(brevantis.Solver().solve(problem)) == (INFEASIBLE, INF, [])


def test_a_hundred_thousand_variables():
    n = 100_000
    problem = brevantis.Problem("wide", brevantis.MAXIMIZE)
    total = problem.add_constraint("total", brevantis.LESS_EQUAL, n / 4)
    for i in range(n):
        problem.add_variable("x")
        problem.set_variable_bounds(i, 0.0, 1.0)
        problem.set_objective_coefficient(i, 1.0)
        problem.add_constraint_coefficient(total, i, 1.0)
    solution = brevantis.Solver().solve(problem)
    assert solution.get_status() == brevantis.OPTIMAL
    values = solution.get_values()
    assert len(values) == n
    assert all(v == pytest.approx(0.25, abs=1e-12) for v in values)
    assert math.fsum(values) <= n / 4 + 1e-6
    assert solution.get_objective_value() == pytest.approx(n / 4, abs=1e-6)


def test_a_million_non_zeros():
    n = 1000
    problem = brevantis.Problem("dense", brevantis.MAXIMIZE)
    for i in range(n):
        problem.add_variable("x")
        problem.set_variable_bounds(i, 0.0, 1.0)
        problem.set_objective_coefficient(i, 1.0)
    for j in range(n):
        row = problem.add_constraint("row", brevantis.LESS_EQUAL, n / 2)
        for i in range(n):
            problem.add_constraint_coefficient(row, i, 1.0)
    solution = brevantis.Solver().solve(problem)
    assert solution.get_status() == brevantis.OPTIMAL
    assert set(solution.get_values()) == {0.5}
    assert solution.get_objective_value() == n / 2

"""Problem bindings and the behaviour of the module's enumerations."""

import fractions
import operator

import pytest

import brevantis
from brevantis import (
    BINARY,
    CONTINUOUS,
    EQUAL,
    GREATER_EQUAL,
    INTEGER,
    LESS_EQUAL,
    MAXIMIZE,
    MINIMIZE,
    ConstraintType,
    ObjectiveType,
    Problem,
    SolutionStatus,
    VariableType,
)
from sample_problems import INF, solve


class Index:
    def __index__(self):
        return 0


class IntOnly:
    def __int__(self):
        return 0


@pytest.fixture
def problem():
    """One variable and one constraint, so index 0 is valid for both."""
    problem = Problem("p", MAXIMIZE)
    problem.add_variable("x")
    problem.add_constraint("c", LESS_EQUAL, 1.0)
    return problem


# ---------------------------------------------------------------- arguments

ACCEPTED = [
    # id, method, args, kwargs, result
    ("variable-default-type", "add_variable", ("y",), {}, 1),
    ("variable-keywords", "add_variable", (), {"type": BINARY, "name": "y"}, 1),
    ("variable-bytes-name", "add_variable", (b"y",), {}, 1),
    ("variable-bytearray-name", "add_variable", (bytearray(b"y"), INTEGER), {}, 1),
    ("constraint-keywords", "add_constraint", (), {"rhs": 1.0, "type": EQUAL, "name": "d"}, 1),
    ("constraint-int-rhs", "add_constraint", (b"d", GREATER_EQUAL, 1), {}, 1),
    ("objective-int-coeff", "set_objective_coefficient", (0, 3), {}, None),
    ("objective-keywords", "set_objective_coefficient", (), {"coeff": 1.0, "var_index": 0}, None),
    ("objective-bool-index-fraction-coeff", "set_objective_coefficient",
     (True, fractions.Fraction(1, 2)), {}, None),
    ("objective-__index__", "set_objective_coefficient", (Index(), 1.0), {}, None),
    ("objective-__int__", "set_objective_coefficient", (IntOnly(), 1.0), {}, None),
    ("coefficient-keywords", "add_constraint_coefficient", (),
     {"coeff": 2.0, "var_index": 0, "constraint_index": 0}, None),
    ("bounds-keywords", "set_variable_bounds", (),
     {"var_index": 0, "upper": 1.0, "lower": 0.0}, None),
    ("bounds-inverted-ints", "set_variable_bounds", (0, 5, 1), {}, None),
    ("bounds-infinite", "set_variable_bounds", (0, -INF, INF), {}, None),
]


def with_ids(table):
    return [pytest.param(*row[1:], id=row[0]) for row in table]


@pytest.mark.parametrize("method, args, kwargs, result", with_ids(ACCEPTED))
def test_accepted_arguments(problem, method, args, kwargs, result):
    assert getattr(problem, method)(*args, **kwargs) == result


# Indices at the edges of their range are in test_bad_input.py, and the
# wording of the TypeError in test_toolchain_wording.py.
REFUSED = [
    # id, method, args, kwargs
    ("variable-no-name", "add_variable", (), {}),
    ("variable-int-for-enum", "add_variable", ("y", 1), {}),
    ("variable-other-enum", "add_variable", ("y", MINIMIZE), {}),
    ("variable-none-for-enum", "add_variable", ("y", None), {}),
    ("variable-int-for-name", "add_variable", (1,), {}),
    ("variable-unknown-keyword", "add_variable", ("y",), {"kind": INTEGER}),
    ("variable-extra-argument", "add_variable", ("y", INTEGER, 0), {}),
    ("constraint-no-rhs", "add_constraint", ("d", LESS_EQUAL), {}),
    ("constraint-int-for-enum", "add_constraint", ("d", 0, 1.0), {}),
    ("constraint-other-enum", "add_constraint", ("d", INTEGER, 1.0), {}),
    ("constraint-str-rhs", "add_constraint", ("d", LESS_EQUAL, "1"), {}),
    ("objective-float-index", "set_objective_coefficient", (0.0, 3.0), {}),
    ("objective-none-coeff", "set_objective_coefficient", (0, None), {}),
    ("objective-no-coeff", "set_objective_coefficient", (0,), {}),
    ("objective-wrong-keyword", "set_objective_coefficient", (), {"index": 0, "coeff": 1.0}),
    ("coefficient-float-index", "add_constraint_coefficient", (0, 0.5, 1.0), {}),
    ("coefficient-no-coeff", "add_constraint_coefficient", (0, 0), {}),
    ("bounds-no-upper", "set_variable_bounds", (0, 0.0), {}),
    ("bounds-float-index", "set_variable_bounds", (1.0, 0.0, 1.0), {}),
    ("bounds-str-lower", "set_variable_bounds", (0, "0", 1.0), {}),
    ("bounds-unknown-keyword", "set_variable_bounds", (0, 0.0, 1.0), {"strict": True}),
]


@pytest.mark.parametrize("method, args, kwargs", with_ids(REFUSED))
def test_refused_arguments_raise_type_error_and_change_nothing(problem, method, args, kwargs):
    with pytest.raises(TypeError):
        getattr(problem, method)(*args, **kwargs)
    assert problem.add_variable("z") == 1
    assert problem.add_constraint("e", EQUAL, 0.0) == 1


@pytest.mark.parametrize(
    "args, kwargs",
    with_ids(
        [
            ("no-objective-type", ("p",), {}),
            ("int-for-enum", ("p", 0), {}),
            ("other-enum", ("p", CONTINUOUS), {}),
            ("none-for-name", (None, MAXIMIZE), {}),
            ("unknown-keyword", ("p", MAXIMIZE), {"sense": MAXIMIZE}),
            ("wrong-keyword", (), {"name": "p", "type": MAXIMIZE}),
        ]
    ),
)
def test_refused_constructor_arguments(args, kwargs):
    with pytest.raises(TypeError):
        Problem(*args, **kwargs)


@pytest.mark.parametrize(
    "args, kwargs",
    with_ids(
        [
            ("positional", ("p", MINIMIZE), {}),
            ("keywords", (), {"objective_type": MAXIMIZE, "name": "p"}),
            ("bytes-name", (b"p", MAXIMIZE), {}),
        ]
    ),
)
def test_accepted_constructor_arguments(args, kwargs):
    assert isinstance(Problem(*args, **kwargs), Problem)


def test_indices_are_handed_out_densely_and_separately():
    problem = Problem("p", MINIMIZE)
    assert [problem.add_variable(n) for n in "xyz"] == [0, 1, 2]
    assert [problem.add_constraint(n, EQUAL, 0.0) for n in "ab"] == [0, 1]
    assert problem.add_variable("w", BINARY) == 3


def test_keywords_reach_their_parameters():
    # Every argument by keyword, in an order unlike the positional one:
    # maximise integer x <= 3.5 solves to 3 only if each value lands right.
    problem = Problem(objective_type=MAXIMIZE, name="kw")
    x = problem.add_variable(type=INTEGER, name="x")
    problem.set_variable_bounds(upper=10.0, lower=0.0, var_index=x)
    problem.set_objective_coefficient(coeff=1.0, var_index=x)
    c = problem.add_constraint(rhs=3.5, type=LESS_EQUAL, name="c")
    problem.add_constraint_coefficient(coeff=1.0, var_index=x, constraint_index=c)
    result = solve(problem)
    assert (result.get_status(), result.get_values()) == (brevantis.OPTIMAL, [3.0])


@pytest.mark.parametrize(
    "extra, value", [((), 2.5), ((INTEGER,), 2.0)], ids=["default", "INTEGER"]
)
def test_default_type_is_continuous(extra, value):
    problem = Problem("p", MAXIMIZE)
    problem.add_variable("x", *extra)
    problem.set_variable_bounds(0, 0.0, 2.5)
    problem.set_objective_coefficient(0, 1.0)
    assert solve(problem).get_values() == [value]


def test_instances_take_no_new_attributes(problem):
    with pytest.raises(AttributeError):
        problem.note = "x"


def test_problem_has_only_its_bound_methods():
    own = {name for name in vars(Problem) if not name.startswith("_")}
    assert own == {
        "add_variable", "set_objective_coefficient", "add_constraint",
        "add_constraint_coefficient", "set_variable_bounds",
    }
    assert Problem.__doc__ is None


# ------------------------------------------------------------- enumerations

ENUMS = {
    VariableType: [("CONTINUOUS", 0), ("INTEGER", 1), ("BINARY", 2)],
    ObjectiveType: [("MAXIMIZE", 0), ("MINIMIZE", 1)],
    ConstraintType: [("LESS_EQUAL", 0), ("GREATER_EQUAL", 1), ("EQUAL", 2)],
    SolutionStatus: [("OPTIMAL", 2), ("INFEASIBLE", 1)],
}
MEMBERS = [(enum, name, value) for enum, members in ENUMS.items() for name, value in members]


@pytest.mark.parametrize("enum, members", ENUMS.items(), ids=[e.__name__ for e in ENUMS])
def test_members_in_registration_order(enum, members):
    assert [(name, member.value) for name, member in enum.__members__.items()] == members


@pytest.mark.parametrize(
    "enum, name, value", MEMBERS, ids=[f"{e.__name__}.{n}" for e, n, _ in MEMBERS]
)
def test_member_interface(enum, name, value):
    member = getattr(enum, name)
    assert member.name == name
    assert member.value == int(member) == operator.index(member) == value
    assert hash(member) == hash(value)
    assert enum(value) == member and enum(value=value).name == name


@pytest.mark.parametrize(
    "left, right, equal",
    [
        (INTEGER, INTEGER, True),
        (VariableType(1), INTEGER, True),
        (INTEGER, 1, False),
        (1, INTEGER, False),
        (MINIMIZE, INTEGER, False),  # both 1, different enumerations
        (GREATER_EQUAL, INTEGER, False),
        (brevantis.INFEASIBLE, MINIMIZE, False),
        (INTEGER, BINARY, False),
        (INTEGER, None, False),
    ],
    ids=["same", "from-value", "int-right", "int-left", "other-enum-same-value",
         "other-enum", "status-vs-objective", "other-member", "none"],
)
def test_equality_is_strict(left, right, equal):
    assert (left == right, left != right) == (equal, not equal)


@pytest.mark.parametrize("compare", [operator.lt, operator.le, operator.gt, operator.ge])
@pytest.mark.parametrize("right", [EQUAL, 2], ids=["member", "int"])
def test_members_have_no_order(compare, right):
    with pytest.raises(TypeError):
        compare(LESS_EQUAL, right)


@pytest.mark.parametrize(
    "enum, value",
    [(VariableType, 7), (ObjectiveType, 2), (ConstraintType, -1), (SolutionStatus, 4)],
    ids=["VariableType(7)", "ObjectiveType(2)", "ConstraintType(-1)", "SolutionStatus(4)"],
)
def test_unregistered_values_keep_their_value_and_equal_no_member(enum, value):
    member = enum(value)
    assert int(member) == value
    assert all(member != registered for registered in enum.__members__.values())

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
from sample_problems import INF, build, solve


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
    # bad indices are ignored here, at both ends of the 32-bit range too
    ("objective-index-minus-1", "set_objective_coefficient", (-1, 1.0), {}, None),
    ("objective-index-past-end", "set_objective_coefficient", (1, 1.0), {}, None),
    ("objective-index-int32-max", "set_objective_coefficient", (2**31 - 1, 1.0), {}, None),
    ("objective-index-int32-min", "set_objective_coefficient", (-(2**31), 1.0), {}, None),
    ("coefficient-keywords", "add_constraint_coefficient", (),
     {"coeff": 2.0, "var_index": 0, "constraint_index": 0}, None),
    ("coefficient-unknown-var-zero", "add_constraint_coefficient", (0, 7, 0), {}, None),
    ("coefficient-negative-var", "add_constraint_coefficient", (0, -1, 1.0), {}, None),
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
    ("objective-index-above-int32", "set_objective_coefficient", (2**31, 1.0), {}),
    ("objective-index-below-int32", "set_objective_coefficient", (-(2**31) - 1, 1.0), {}),
    ("objective-none-coeff", "set_objective_coefficient", (0, None), {}),
    ("objective-no-coeff", "set_objective_coefficient", (0,), {}),
    ("objective-wrong-keyword", "set_objective_coefficient", (), {"index": 0, "coeff": 1.0}),
    ("coefficient-float-index", "add_constraint_coefficient", (0, 0.5, 1.0), {}),
    ("coefficient-index-above-int32", "add_constraint_coefficient", (0, 2**31, 1.0), {}),
    ("coefficient-no-coeff", "add_constraint_coefficient", (0, 0), {}),
    ("bounds-no-upper", "set_variable_bounds", (0, 0.0), {}),
    ("bounds-float-index", "set_variable_bounds", (1.0, 0.0, 1.0), {}),
    ("bounds-str-lower", "set_variable_bounds", (0, "0", 1.0), {}),
    ("bounds-unknown-keyword", "set_variable_bounds", (0, 0.0, 1.0), {"strict": True}),
]


@pytest.mark.parametrize("method, args, kwargs", with_ids(REFUSED))
def test_refused_arguments_raise_type_error_and_change_nothing(problem, method, args, kwargs):
    with pytest.raises(TypeError) as raised:
        getattr(problem, method)(*args, **kwargs)
    assert str(raised.value).startswith(
        f"{method}(): incompatible function arguments. "
        "The following argument types are supported:\n    1. (self: brevantis.Problem, "
    )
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
    with pytest.raises(TypeError, match=r"^__init__\(\): incompatible constructor arguments"):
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


@pytest.mark.parametrize(
    "name, stored",
    [
        ("café", b"caf\xc3\xa9"),
        (b"caf\xe9", b"caf\xe9"),  # not UTF-8: copied byte for byte
        (bytearray(b"a\x00b"), b"a\x00b"),
    ],
    ids=["str-utf8", "bytes-latin1", "bytearray-nul"],
)
def test_names_are_stored_byte_for_byte(fd_stdout, name, stored):
    # The name is readable only through the summary report of a verbose solve.
    solve(Problem(name, MAXIMIZE), verbose=True)
    assert b"\nProblem Name: " + stored + b"\nObjective Type: Maximize\n" in fd_stdout()


@pytest.mark.parametrize(
    "method, args, message",
    [
        ("add_constraint_coefficient", (1, 0, 5.0), "Constraint index out of range"),
        ("add_constraint_coefficient", (-1, 0, 5.0), "Constraint index out of range"),
        ("add_constraint_coefficient", (2**31 - 1, 0, 5.0), "Constraint index out of range"),
        ("set_variable_bounds", (1, 20.0, 30.0), "Variable index out of range"),
        ("set_variable_bounds", (-1, 20.0, 30.0), "Variable index out of range"),
        ("set_variable_bounds", (-(2**31), 20.0, 30.0), "Variable index out of range"),
    ],
    ids=["constraint-past-end", "constraint-minus-1", "constraint-int32-max",
         "variable-past-end", "variable-minus-1", "variable-int32-min"],
)
def test_bad_indices_raise_index_error_and_change_nothing(method, args, message):
    # maximise x in 0..10 subject to x <= 3
    problem = build(MAXIMIZE, [(CONTINUOUS, 0.0, 10.0, 1.0)], [(LESS_EQUAL, 3.0, {0: 1.0})])
    with pytest.raises(IndexError) as raised:
        getattr(problem, method)(*args)
    assert str(raised.value) == message
    result = solve(problem)
    assert (result.get_objective_value(), result.get_values()) == (3.0, [3.0])
    assert problem.add_variable("y") == 1


def test_instances_take_no_new_attributes(problem):
    with pytest.raises(AttributeError):
        problem.note = "x"


# The signature lines as pybind11 3.0.1 renders them.
PROBLEM_DOCSTRINGS = {
    "__init__": "__init__(self: brevantis.Problem, name: str,"
    " objective_type: brevantis.ObjectiveType) -> None\n",
    "add_variable": "add_variable(self: brevantis.Problem, name: str,"
    " type: brevantis.VariableType = <VariableType.CONTINUOUS: 0>) -> int\n",
    "set_objective_coefficient": "set_objective_coefficient(self: brevantis.Problem,"
    " var_index: typing.SupportsInt, coeff: typing.SupportsFloat) -> None\n",
    "add_constraint": "add_constraint(self: brevantis.Problem, name: str,"
    " type: brevantis.ConstraintType, rhs: typing.SupportsFloat) -> int\n",
    "add_constraint_coefficient": "add_constraint_coefficient(self: brevantis.Problem,"
    " constraint_index: typing.SupportsInt, var_index: typing.SupportsInt,"
    " coeff: typing.SupportsFloat) -> None\n",
    "set_variable_bounds": "set_variable_bounds(self: brevantis.Problem,"
    " var_index: typing.SupportsInt, lower: typing.SupportsFloat,"
    " upper: typing.SupportsFloat) -> None\n",
}


@pytest.mark.parametrize(
    "method, docstring", PROBLEM_DOCSTRINGS.items(), ids=list(PROBLEM_DOCSTRINGS)
)
def test_signature_docstrings(method, docstring):
    assert getattr(Problem, method).__doc__ == docstring


def test_problem_has_only_its_bound_methods():
    own = {name for name in vars(Problem) if not name.startswith("_")}
    assert own == set(PROBLEM_DOCSTRINGS) - {"__init__"}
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
    assert enum.__doc__ == "Members:" + "".join(f"\n\n  {name}" for name, _ in members)


@pytest.mark.parametrize(
    "enum, name, value", MEMBERS, ids=[f"{e.__name__}.{n}" for e, n, _ in MEMBERS]
)
def test_member_interface(enum, name, value):
    member = getattr(enum, name)
    assert member.name == name
    assert member.value == int(member) == operator.index(member) == value
    assert repr(member) == f"<{enum.__name__}.{name}: {value}>"
    assert str(member) == f"{enum.__name__}.{name}"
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
def test_unregistered_values_are_unnamed(enum, value):
    member = enum(value)
    assert (member.name, int(member)) == ("???", value)
    assert repr(member) == f"<{enum.__name__}.???: {value}>"
    assert str(member) == f"{enum.__name__}.???"
    assert all(member != registered for registered in enum.__members__.values())

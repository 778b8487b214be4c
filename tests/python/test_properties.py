"""Property tests: random models and random wrong calls through the public methods."""

import math

import brevantis
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from recorded_model import RecordedModel, check_solution

# Bounded and fast: solves of small models take microseconds.
PROPERTY_SETTINGS = settings(
    max_examples=150, deadline=None, database=None, suppress_health_check=[HealthCheck.too_slow]
)

INF = math.inf
plain_numbers = st.one_of(
    st.integers(-10, 10).map(float),
    st.sampled_from([0.5, -0.5, 2.5, -2.5, 1e-7, -1e-7, 1e-9]),
    st.floats(-1e3, 1e3, allow_nan=False),
)
extreme_numbers = st.sampled_from([INF, -INF, 1e300, -1e300, 1e308, -1e308, 5e-324, -0.0])
numbers = st.one_of(plain_numbers, plain_numbers, extreme_numbers)
numbers_or_nan = st.one_of(numbers, numbers, numbers, st.just(math.nan))

# Members outside the named ones reach the library too (VariableType(3) ...).
variable_types = st.sampled_from(
    [brevantis.CONTINUOUS, brevantis.INTEGER, brevantis.BINARY, brevantis.VariableType(3)]
)
constraint_types = st.sampled_from(
    [brevantis.LESS_EQUAL, brevantis.GREATER_EQUAL, brevantis.EQUAL, brevantis.ConstraintType(3)]
)
senses = st.sampled_from([brevantis.MAXIMIZE, brevantis.MINIMIZE, brevantis.ObjectiveType(2)])


@st.composite
def variable_bounds(draw, vtype, value):
    # Integer variables get a narrow finite range (inverted at times) so that
    # the search tree stays small: Python cannot lower the node limit.
    if vtype in (brevantis.INTEGER, brevantis.BINARY) and draw(st.booleans()):
        lower = draw(st.integers(-4, 4)) + draw(st.sampled_from([0.0, 0.5, -0.25]))
        return lower, lower + draw(st.integers(-1, 4))
    if vtype == brevantis.INTEGER:
        lower = draw(st.integers(-4, 4).map(float))
        return lower, lower + draw(st.integers(-1, 4))
    return draw(value), draw(value)


@st.composite
def models(draw, value=numbers):
    """A RecordedModel built by a random sequence of valid calls."""
    model = RecordedModel("random", draw(senses))
    for _ in range(draw(st.integers(0, 6))):
        vtype = draw(variable_types)
        bounds = draw(st.none() | variable_bounds(vtype, value))
        if vtype == brevantis.INTEGER and bounds is None:
            bounds = draw(variable_bounds(vtype, value))
        model.add_variable(vtype, bounds, draw(st.none() | value))
    n = len(model.variables)
    # Keys beyond the list (n, n + 2) and negative ones are stored and ignored.
    keys = st.integers(-1, n + 2)
    for _ in range(draw(st.integers(0, 4))):
        entries = draw(st.lists(st.tuples(keys, value), max_size=n + 2))
        model.add_constraint(draw(constraint_types), draw(value), entries)
    for _ in range(draw(st.integers(0, 2))):  # an index outside the list is ignored
        model.set_objective_coefficient(draw(st.integers(-2, n + 1)), draw(value))
    return model


def same_result(a, b):
    def key(solution):
        return (
            int(solution.get_status()),
            repr(solution.get_objective_value()),
            [repr(v) for v in solution.get_values()],
        )

    return key(a) == key(b)


@settings(PROPERTY_SETTINGS, max_examples=400)
@given(models())
def test_every_incumbent_satisfies_its_model(model):
    solution = model.solve()
    check_solution(model, solution)
    assert same_result(solution, model.solve())  # the solve changed nothing


@PROPERTY_SETTINGS
@given(models(numbers_or_nan))
def test_nan_anywhere_gives_a_result_of_the_right_shape(model):
    check_solution(model, model.solve())


# --- Wrong arguments ---------------------------------------------------------

not_a_name = st.sampled_from([None, 3, 1.5, ["x"], object(), "\udc80", "a\ud800b"])
not_an_index = st.sampled_from(
    [None, 1.0, "0", [0], object(), 2**31, -(2**31) - 1, 2**63, 10**30]
)
not_a_number = st.sampled_from([None, "1.0", [1.0], object(), 1 + 2j, 10**400])
not_a_variable_type = st.sampled_from(
    [0, 1, None, "INTEGER", brevantis.LESS_EQUAL, brevantis.MAXIMIZE]
)
not_a_constraint_type = st.sampled_from([0, None, "EQUAL", brevantis.INTEGER, brevantis.MINIMIZE])
not_a_sense = st.sampled_from([0, 1, None, "MAXIMIZE", brevantis.INTEGER, brevantis.EQUAL])


@st.composite
def wrong_calls(draw, n, m):
    """(method name, args, kwargs, expected exception) for a problem with n
    variables and m constraints; one argument at least is wrong."""
    good_index = st.integers(0, max(n - 1, 0))
    number = st.floats(-10, 10)
    method = draw(
        st.sampled_from(
            [
                "add_variable",
                "set_objective_coefficient",
                "add_constraint",
                "add_constraint_coefficient",
                "set_variable_bounds",
                "count",
            ]
        )
    )
    if method == "count":  # wrong number of arguments or an unknown keyword
        name, args, kwargs = draw(
            st.sampled_from(
                [
                    ("add_variable", (), {}),
                    ("add_variable", ("x", brevantis.INTEGER, 1), {}),
                    ("add_constraint", ("c", brevantis.EQUAL), {}),
                    ("set_variable_bounds", (0, 1.0), {}),
                    ("set_objective_coefficient", (0,), {"coefficient": 1.0}),
                    ("add_constraint_coefficient", (0, 0, 1.0), {"weight": 2.0}),
                ]
            )
        )
        return name, args, kwargs, TypeError
    if method == "add_variable":
        args = draw(
            st.sampled_from(
                [
                    (draw(not_a_name),),
                    (draw(not_a_name), brevantis.INTEGER),
                    ("x", draw(not_a_variable_type)),
                ]
            )
        )
        return method, args, {}, TypeError
    if method == "set_objective_coefficient":
        args = draw(
            st.sampled_from([(draw(not_an_index), 1.0), (draw(good_index), draw(not_a_number))])
        )
        return method, args, {}, TypeError
    if method == "add_constraint":
        args = draw(
            st.sampled_from(
                [
                    (draw(not_a_name), brevantis.LESS_EQUAL, 1.0),
                    ("c", draw(not_a_constraint_type), 1.0),
                    ("c", brevantis.EQUAL, draw(not_a_number)),
                ]
            )
        )
        return method, args, {}, TypeError
    if method == "add_constraint_coefficient":
        row = st.integers(0, max(m - 1, 0))
        # A row outside the list but within 32 bits is refused with IndexError.
        bad_row = draw(st.sampled_from([-1, m, m + 5, 2**31 - 1, -(2**31)]))
        choices = [
            ((draw(not_an_index), draw(good_index), 1.0), TypeError),
            ((draw(row), draw(not_an_index), 1.0), TypeError),
            ((draw(row), draw(good_index), draw(not_a_number)), TypeError),
            ((bad_row, draw(good_index), draw(number)), IndexError),
        ]
        args, error = draw(st.sampled_from(choices if m else choices[-1:]))
        return method, args, {}, error
    bad_var = draw(st.sampled_from([-1, n, n + 5, 2**31 - 1, -(2**31)]))
    choices = [
        ((draw(not_an_index), 0.0, 1.0), TypeError),
        ((draw(good_index), draw(not_a_number), 1.0), TypeError),
        ((draw(good_index), 0.0, draw(not_a_number)), TypeError),
        ((bad_var, draw(number), draw(number)), IndexError),
    ]
    args, error = draw(st.sampled_from(choices if n else choices[-1:]))
    return "set_variable_bounds", args, {}, error


@PROPERTY_SETTINGS
@given(st.data())
def test_wrong_arguments_raise_and_change_nothing(data):
    """A problem that sees wrong calls in between valid ones solves exactly
    like one that saw only the valid ones."""
    sense = data.draw(senses)
    touched = brevantis.Problem("p", sense)
    clean = brevantis.Problem("p", sense)
    n = m = 0
    for _ in range(data.draw(st.integers(1, 12))):
        if data.draw(st.booleans()):
            name, args, kwargs, error = data.draw(wrong_calls(n, m))
            with pytest.raises(error):
                getattr(touched, name)(*args, **kwargs)
            continue
        step = data.draw(st.sampled_from(["variable", "constraint", "coefficient", "bounds"]))
        if step == "variable":
            call = ("add_variable", ("x", data.draw(variable_types)))
            n += 1
        elif step == "constraint":
            call = ("add_constraint", ("c", data.draw(constraint_types), data.draw(plain_numbers)))
            m += 1
        elif step == "coefficient" and m:
            row, key = data.draw(st.integers(0, m - 1)), data.draw(st.integers(-1, n + 1))
            call = ("add_constraint_coefficient", (row, key, data.draw(plain_numbers)))
        elif step == "bounds" and n:
            lower = data.draw(st.integers(-3, 3).map(float))
            call = ("set_variable_bounds", (data.draw(st.integers(0, n - 1)), lower, lower + 2.0))
        else:
            call = ("set_objective_coefficient", (data.draw(st.integers(-1, n)), 1.0))
        for problem in (touched, clean):
            getattr(problem, call[0])(*call[1])

    results = [brevantis.Solver().solve(p) for p in (touched, clean)]
    assert same_result(*results)


@pytest.mark.parametrize(
    "make",
    [
        lambda: brevantis.Problem("p"),
        lambda: brevantis.Problem("p", 0),
        lambda: brevantis.Problem("p", brevantis.INTEGER),
        lambda: brevantis.Problem(None, brevantis.MAXIMIZE),
        lambda: brevantis.Problem("\udc80", brevantis.MAXIMIZE),
        lambda: brevantis.Problem("p", brevantis.MAXIMIZE, 1),
        lambda: brevantis.Solver(3600.0),
        lambda: brevantis.Solution(),
    ],
    ids=[
        "problem-missing-sense",
        "problem-int-sense",
        "problem-wrong-enum",
        "problem-none-name",
        "problem-lone-surrogate",
        "problem-extra-argument",
        "solver-argument",
        "solution-no-constructor",
    ],
)
def test_wrong_constructor_arguments_raise_type_error(make):
    with pytest.raises(TypeError):
        make()


@PROPERTY_SETTINGS
@given(
    st.sampled_from([None, "p", 1, object(), brevantis.Solver(), brevantis.MAXIMIZE]),
    st.sampled_from(["yes", [], object(), brevantis.Problem("p", brevantis.MAXIMIZE)]),
)
def test_wrong_solver_arguments_leave_the_solver_usable(problem, verbose):
    solver = brevantis.Solver()
    with pytest.raises(TypeError):
        solver.solve(problem)
    with pytest.raises(TypeError):
        solver.set_verbose(verbose)
    model = RecordedModel("after", brevantis.MAXIMIZE)
    model.add_variable(brevantis.INTEGER, (0.0, 3.5), 1.0)
    solution = solver.solve(model.problem)
    assert solution.get_status() == brevantis.OPTIMAL
    assert solution.get_values() == [3.0]

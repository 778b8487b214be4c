"""brevantis_tools.presolve: each reformulation with its way back, tested as a pair.

Small integer models whose feasible points can be listed: every feasible
point goes ahead to a feasible point of the reformulation with the same
objective and comes back unchanged, and the reformulation has no feasible
point the model lacks (so nothing was cut off and nothing added).
"""

import itertools
import math
import random

import pytest

from brevantis_tools.check import violation
from brevantis_tools.model import Model
from brevantis_tools.portfolio import members
from brevantis_tools.clock import Deadline
from brevantis_tools.presolve import NONZEROS_REPEATED, PRESOLVE, OutOfTime, implied_bounds, probe, reformulate

INF = math.inf


def workshop_unbounded():
    """Integer variables with infinite bounds that the rows bound, a fractional implied bound."""
    model = Model("workshop", "MAXIMIZE", objective_constant=2.5)
    tables = model.add_variable("tables", "INTEGER", 0.0, INF, 5.0)
    chairs = model.add_variable("chairs", "INTEGER", -INF, INF, 4.0)
    model.add_row("wood", "LESS_EQUAL", 24.0, [(tables, 6.0), (chairs, 4.0)])
    model.add_row("chairs", "GREATER_EQUAL", 0.0, [(chairs, 3.0)])
    model.add_row("finish", "LESS_EQUAL", 7.0, [(tables, 2.0), (chairs, 3.0)])
    return model


def mixed_kinds():
    """BINARY with bounds wider than 0..1, an equality, negative coefficients,
    a repeated pair (the last wins)."""
    model = Model("mixed", "MINIMIZE", objective_constant=-1.0)
    a = model.add_variable("a", "BINARY", 0.0, 5.0, 3.0)
    b = model.add_variable("b", "INTEGER", -2.0, 4.0, -1.0)
    c = model.add_variable("c", "INTEGER", -INF, 3.0, 2.0)
    d = model.add_variable("d", "BINARY", 0.0, 1.0, -2.0)
    model.add_row("eq", "EQUAL", 2.0, [(a, 1.0), (b, 1.0), (c, 5.0), (c, -1.0)])
    model.add_row("ge", "GREATER_EQUAL", -3.0, [(b, -1.0), (d, 2.0)])
    model.add_row("le", "LESS_EQUAL", 3.5, [(a, 2.0), (c, -1.0), (d, 1.0)])
    return model


def fixed_and_parallel():
    """A fixed variable, rows that are multiples of each other (one with a
    negative factor), singleton rows of each sense, a row of the fixed
    variable alone."""
    model = Model("parallel", "MAXIMIZE")
    x = model.add_variable("x", "INTEGER", 2.0, 2.0, 1.0)
    y = model.add_variable("y", "INTEGER", -3.0, 4.0, 2.0)
    z = model.add_variable("z", "BINARY", 0.0, 1.0, -1.0)
    model.add_row("cap", "LESS_EQUAL", 7.0, [(x, 2.0), (y, 1.0)])
    model.add_row("twice", "LESS_EQUAL", 12.0, [(y, 4.0), (z, 8.0)])
    model.add_row("turned", "GREATER_EQUAL", -5.0, [(y, -2.0), (z, -4.0)])
    model.add_row("link", "EQUAL", 1.0, [(y, 1.0), (z, -1.0), (x, -1.0)])
    model.add_row("alone", "GREATER_EQUAL", 1.0, [(x, 1.0)])
    model.add_row("single-", "LESS_EQUAL", 2.5, [(y, -1.0)])
    return model


def random_model(seed):
    rng = random.Random(seed)
    model = Model(f"random{seed}", rng.choice(["MINIMIZE", "MAXIMIZE"]))
    for k in range(3):
        kind = rng.choice(["INTEGER", "INTEGER", "BINARY"])
        lower = rng.choice([-INF, -3.0, 0.0, -1.5])
        upper = rng.choice([INF, 3.0, 2.0, 2.7])
        model.add_variable(f"x{k}", kind, lower, upper, float(rng.randint(-3, 3)))
    for r in range(4):
        coefficients = [(k, float(rng.choice([-3, -2, -1, 1, 2, 3]))) for k in rng.sample(range(3), rng.randint(1, 3))]
        sense = rng.choice(["LESS_EQUAL", "GREATER_EQUAL", "EQUAL"])
        model.add_row(f"r{r}", sense, float(rng.randint(-4, 6)) + rng.choice([0.0, 0.5]), coefficients)
    # Keep every feasible point within the listed box.
    for k in range(3):
        model.add_row(f"box{k}", "LESS_EQUAL", 4.0, [(k, 1.0)])
        model.add_row(f"box{k}-", "GREATER_EQUAL", -4.0, [(k, 1.0)])
    return model


def feasible_points(model, reach=6):
    """Every integral point within the bounds and -reach..reach that satisfies the model."""
    ranges = [
        range(max(math.ceil(max(v.lower, -reach)), -reach), min(math.floor(min(v.upper, reach)), reach) + 1)
        for v in model.variables
    ]
    return [
        list(map(float, point))
        for point in itertools.product(*ranges)
        if violation(model, list(map(float, point))) is None
    ]


CHAINS = {
    "bounds": [("bounds", 1)],
    "bounds to a fixed point": [("bounds", 50)],
    "rows": [("rows", 3)],
    "complement": [("complement", 1)],
    "complement all": [("complement", 7)],
    "permute": [("permute", 3)],
    "fixed": [("fixed", 0)],
    "singletons": [("singletons", 0)],
    "parallel": [("parallel", 0)],
    "pairs": [("pairs", 3)],
    "probe": [("probe", 5)],
    "presolve": PRESOLVE,
    "presolve, complement": [*PRESOLVE, ("complement", 1), ("rows", 2)],
    **{f"member {k}": steps for k, steps in enumerate(members(4))},
}
MODELS = {
    "workshop": workshop_unbounded,
    "mixed": mixed_kinds,
    "parallel": fixed_and_parallel,
    **{f"random{seed}": lambda seed=seed: random_model(seed) for seed in range(10)},
}


@pytest.mark.parametrize("chain", CHAINS.values(), ids=CHAINS.keys())
@pytest.mark.parametrize("build", MODELS.values(), ids=MODELS.keys())
def test_points_map_both_ways_and_none_is_lost_or_added(build, chain):
    model = build()
    reformed = reformulate(model, chain)
    points = feasible_points(model)
    for point in points:
        there = reformed.ahead(point)
        assert violation(reformed.model, there) is None, (point, there)
        assert reformed.model.objective_at(there) == pytest.approx(model.objective_at(point), abs=1e-9)
        assert reformed.back(there) == point
    # The reformulation's own feasible points, all mapped back: the same set.
    theirs = sorted(tuple(reformed.back(p)) for p in feasible_points(reformed.model, reach=9))
    assert theirs == sorted(tuple(p) for p in points)


def test_implied_bounds_replace_infinite_ones_rounded_outward():
    bounded = implied_bounds(workshop_unbounded()).model
    # 3 chairs >= 0 gives chairs >= 0; then 2 tables + 3 chairs <= 7 gives
    # tables <= 3.5 and chairs <= 7/3, rounded down.
    assert [(v.lower, v.upper) for v in bounded.variables] == [(0.0, 3.0), (0.0, 2.0)]


def test_implied_bounds_leave_continuous_bounds_unrounded_and_never_cross():
    model = Model("c", "MINIMIZE")
    x = model.add_variable("x", "CONTINUOUS", 0.0, INF, 1.0)
    y = model.add_variable("y", "CONTINUOUS", 0.0, 1.0, 1.0)
    model.add_row("cap", "LESS_EQUAL", 7.0, [(x, 2.0), (y, 1.0)])
    model.add_row("impossible", "GREATER_EQUAL", 5.0, [(y, 1.0)])  # y >= 5 would cross y <= 1
    (x_var, y_var) = implied_bounds(model).model.variables
    assert x_var.upper == pytest.approx(3.5, rel=1e-8) and x_var.upper >= 3.5
    assert (y_var.lower, y_var.upper) == (0.0, 1.0)


@pytest.mark.parametrize(
    "build",
    [lambda m, d: implied_bounds(m, 20, deadline=d), lambda m, d: probe(m, deadline=d),
     lambda m, d: reformulate(m, [*PRESOLVE, ("rows", 4)], d)],
    ids=["bounds", "probe", "chain"],
)  # fmt: skip
def test_a_deadline_stops_a_reformulation_between_steps_and_within_the_long_ones(build):
    # A large model's reductions take seconds: a portfolio's member is built
    # under the time limit, so the steps that sweep the rows look at it too.
    model = Model("binaries", "MAXIMIZE")
    for k in range(6):
        model.add_variable(f"b{k}", "BINARY", 0.0, 1.0, 1.0)
    model.add_row("cap", "LESS_EQUAL", 3.0, [(k, 1.0) for k in range(6)])
    with pytest.raises(OutOfTime, match="time limit ran out"):
        build(model, Deadline.after(0.0))
    assert build(model, Deadline.after(None)).model.variables


def test_a_repetition_of_rows_is_bounded_by_its_non_zeros():
    model = Model("two", "MAXIMIZE")
    model.add_variable("x", "INTEGER", 0.0, 3.0, 1.0)
    model.add_row("cap", "LESS_EQUAL", 2.5, [(0, 1.0)])
    repeated = reformulate(model, [("rows", 10**9)])
    assert len(repeated.model.rows) == NONZEROS_REPEATED and repeated.name == f"rows x{NONZEROS_REPEATED}"


def test_unknown_step_is_named():
    with pytest.raises(ValueError, match="unknown reformulation step 'shuffle'"):
        reformulate(workshop_unbounded(), [("shuffle", 1)])


def defined_by_equations(sense="MINIMIZE"):
    """Continuous variables each set by an equation of integers: y with both
    bounds finite, z free in its one row (a column singleton), w >= 0 with a
    negative coefficient and an infinite upper side, used in another row."""
    model = Model("defined", sense, objective_constant=1.5)
    x0 = model.add_variable("x0", "INTEGER", -3.0, 3.0, 1.0)
    x1 = model.add_variable("x1", "INTEGER", -3.0, 3.0, -2.0)
    y = model.add_variable("y", "CONTINUOUS", -2.0, 5.0, 3.0)
    z = model.add_variable("z", "CONTINUOUS", -INF, INF, -1.0)
    w = model.add_variable("w", "CONTINUOUS", 0.0, INF, 0.5)
    model.add_row("y", "EQUAL", 0.5, [(y, 1.0), (x0, -1.0), (x1, 2.0)])
    model.add_row("z", "EQUAL", 1.0, [(z, -2.0), (x0, 1.0), (x1, 1.0)])
    model.add_row("w", "EQUAL", -1.0, [(w, -3.0), (x0, 1.0), (x1, -1.0), (y, 1.0)])
    model.add_row("le", "LESS_EQUAL", 4.0, [(y, 1.0), (x0, 1.0)])
    model.add_row("ge", "GREATER_EQUAL", -2.0, [(w, 1.0), (x1, -1.0)])
    return model


def points_of_defined(model):
    """Every feasible point: the integers over their box, the rest as the equations set them."""
    points = []
    for x0, x1 in itertools.product(range(-3, 4), repeat=2):
        y = 0.5 + x0 - 2 * x1
        z = (x0 + x1 - 1) / 2
        w = (x0 - x1 + y + 1) / 3
        point = [float(x0), float(x1), y, z, w]
        if violation(model, point) is None:
            points.append(point)
    return points


@pytest.mark.parametrize(
    "steps", [[("substitute", 4)], PRESOLVE, [*PRESOLVE, ("complement", 1), ("permute", 2)]],
    ids=["substitute", "presolve", "presolve, complement, permute"],
)  # fmt: skip
@pytest.mark.parametrize("sense", ["MINIMIZE", "MAXIMIZE"])
def test_continuous_variables_substituted_out_come_back(steps, sense):
    model = defined_by_equations(sense)
    reformed = reformulate(model, steps)
    assert all(v.kind != "CONTINUOUS" for v in reformed.model.variables)  # all three went
    points = points_of_defined(model)
    assert 0 < len(points) < 49
    for point in points:
        there = reformed.ahead(point)
        assert violation(reformed.model, there) is None, (point, there)
        assert reformed.model.objective_at(there) == pytest.approx(model.objective_at(point), abs=1e-9)
        assert reformed.back(there) == pytest.approx(point, abs=1e-12)
    theirs = sorted(tuple(reformed.back(p)) for p in feasible_points(reformed.model, reach=9))
    assert len(theirs) == len(points)
    for back, point in zip(theirs, sorted(points)):
        assert list(back) == pytest.approx(point, abs=1e-12)


def test_singleton_rows_turn_with_the_sign_and_round_inward():
    model = fixed_and_parallel()
    bounded = reformulate(model, [("singletons", 0)]).model
    # -y <= 2.5 is y >= -2.5, rounded up to -2; x >= 1 leaves x at 2.
    assert [(v.lower, v.upper) for v in bounded.variables][:2] == [(2.0, 2.0), (-2.0, 4.0)]
    assert [r.name for r in bounded.rows] == ["cap", "twice", "turned", "link"]
    merged = reformulate(model, [("parallel", 0)]).model
    # 4y + 8z <= 12 and -2y - 4z >= -5 (4y + 8z <= 10): the tighter one, once.
    assert [(r.name, r.sense, r.rhs) for r in merged.rows if r.name == "twice"] == [("twice", "LESS_EQUAL", 10.0)]


def test_pairs_of_rows_bound_what_neither_row_bounds_alone():
    model = Model("pair", "MAXIMIZE")
    x = model.add_variable("x", "INTEGER", -INF, INF, 1.0)
    y = model.add_variable("y", "INTEGER", -INF, INF, 1.0)
    model.add_row("a", "LESS_EQUAL", 1.0, [(x, 1.0), (y, -1.0)])
    model.add_row("b", "GREATER_EQUAL", -5.0, [(x, -1.0), (y, -1.0)])
    assert [(v.lower, v.upper) for v in implied_bounds(model, 20).model.variables] == [(-INF, INF)] * 2
    # a + b in <= form: 2x <= 6. x has one sign in both: y stays unbounded.
    bounded = reformulate(model, [("pairs", 3)]).model
    assert [(v.lower, v.upper) for v in bounded.variables] == [(-INF, 3.0), (-INF, INF)]

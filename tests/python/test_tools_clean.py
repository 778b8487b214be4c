"""brevantis_tools.clean: every reported point with exact integers and rows within 1e-7."""

import math

import pytest

from brevantis_tools.check import violation
from brevantis_tools.clean import CLEAN, clean, residual
from brevantis_tools.model import Model
from brevantis_tools.result import result_of

INF = math.inf


def blend():
    """A binary switch and continuous shares that must add up exactly."""
    model = Model("blend", "MINIMIZE")
    on = model.add_variable("on", "BINARY", 0.0, 1.0, 2.0)
    a = model.add_variable("a", "CONTINUOUS", 0.0, INF, 3.0)
    b = model.add_variable("b", "CONTINUOUS", 0.0, 60.0, 1.0)
    c = model.add_variable("c", "CONTINUOUS", -INF, 0.0, -1.0)
    model.add_row("sum", "EQUAL", 100.0, [(a, 1.0), (b, 1.0), (c, -1.0)])
    model.add_row("cap", "LESS_EQUAL", 0.0, [(b, 1.0), (on, -60.0)])  # b only when on
    model.add_row("floor", "GREATER_EQUAL", -5.0, [(c, -2.0), (a, -0.1)])
    return model


@pytest.mark.parametrize(
    "drifted",
    [
        [0.9999991, 49.99995, 49.9999995, 0.0],  # the sum off by 5e-7 relative
        [1.0, 40.0, 59.9999999, 0.0000005],  # c past its bound
        [1.0000004, 40.0, 60.0, -0.0],
    ],
)
def test_drift_is_cleaned_to_exact_integers_and_rows_within_1e_7(drifted):
    model = blend()
    assert violation(model, drifted) is None and residual(model, drifted) > CLEAN
    cleaned = clean(model, drifted)
    assert cleaned.values[0] == 1.0 and cleaned.residual is None
    assert residual(model, cleaned.values) <= CLEAN
    assert cleaned.values == pytest.approx(drifted, abs=1e-4)  # moved by drift only
    # Through the result of a completed solve: the objective is the clean point's.
    result = result_of(model, 2, 0.0, drifted, None)
    assert (result.values, result.objective) == (cleaned.values, model.objective_at(cleaned.values))


def test_a_point_that_breaks_the_model_only_once_snapped_is_not_reported():
    model = Model("snap", "MAXIMIZE")
    x = model.add_variable("x", "INTEGER", 0.0, 5.0, 1.0)
    y = model.add_variable("y", "CONTINUOUS", 1.9999995, 1.9999995)  # nothing to move
    model.add_row("tie", "LESS_EQUAL", 0.0, [(x, 1000.0), (y, -1000.0)])
    as_found = [1.9999995, 1.9999995]
    assert violation(model, as_found) is None  # within 1e-6 of 2, and the row holds
    cleaned = clean(model, as_found)
    assert cleaned.values is None and "row 'tie'" in cleaned.why
    result = result_of(model, 2, 1.9999995, as_found, None)
    assert (result.status, result.values) == ("INFEASIBLE", None) and "snapped" in result.note


def test_a_point_cleaning_cannot_bring_within_1e_7_carries_its_residual():
    model = Model("fixed", "MINIMIZE")
    x = model.add_variable("x", "CONTINUOUS", 1.0000005, 1.0000005, 1.0)
    model.add_row("cap", "LESS_EQUAL", 1.0, [(x, 1.0)])
    cleaned = clean(model, [1.0000005])
    assert cleaned.values == [1.0000005] and cleaned.residual == pytest.approx(5e-7)
    assert result_of(model, 2, 1.0000005, [1.0000005], None).residual == pytest.approx(5e-7)


def test_redundant_equations_and_a_relaxed_point_are_cleaned_too():
    model = Model("twice", "MINIMIZE")
    x = model.add_variable("x", "INTEGER", 0.0, 10.0, 1.0)
    y = model.add_variable("y", "CONTINUOUS", 0.0, 10.0, 1.0)
    for name in ("once", "again"):
        model.add_row(name, "EQUAL", 7.5, [(x, 1.0), (y, 1.0)])
    cleaned = clean(model, [3.0, 4.499996])
    assert cleaned.values == [3.0, 4.5] and cleaned.residual is None
    # Relaxed, an integer's value is a continuous one: moved, not rounded.
    relaxed = clean(model, [3.249998, 4.25], integral=False)
    assert relaxed.values[0] != 3.0 and residual(model, relaxed.values, integral=False) <= CLEAN


def test_a_point_mapped_back_past_the_tolerance_is_placed_again_only_when_asked():
    """A reformulated row held within its own right-hand side's tolerance,
    which can be wider than the model given's (here: rhs 0)."""
    model = Model("balance", "MINIMIZE")
    x = model.add_variable("x", "INTEGER", 0.0, 10.0, 1.0)
    y = model.add_variable("y", "CONTINUOUS", 0.0, 50.0, 1.0)
    model.add_row("balance", "EQUAL", 0.0, [(y, 1.0), (x, -4.0)])
    mapped_back = [3.0, 12.00001]
    assert clean(model, mapped_back).values is None
    placed = clean(model, mapped_back, place_again=True)
    assert placed.values == [3.0, 12.0] and placed.residual is None

import math

import pytest

from brevantis_tools.check import violation
from brevantis_tools.model import Model


@pytest.fixture
def model():
    # x integer in [0, 10], b binary with no bounds given, y continuous;
    # a row over large numbers, where only a relative tolerance is fair.
    m = Model("m")
    m.add_variable("x", "INTEGER", 0.0, 10.0, 1.0)
    m.add_variable("b", "BINARY")
    m.add_variable("y", "CONTINUOUS", 0.0, math.inf)
    m.add_row("big", "EQUAL", 1234567.0, [(2, 1.0)])
    m.add_row("cap", "LESS_EQUAL", 12.0, [(0, 1.0), (1, 2.0)])
    return m


@pytest.mark.parametrize(
    "values, found",
    [
        ([3.0, 1.0, 1234567.0], None),
        ([3.0000004, 1.0, 1234567.0 + 1.0], None),  # within 1e-6, relative for the row
        ([3.0, 1.0, 1234570.0], "row 'big'"),  # the six digits a trace prints
        ([3.5, 1.0, 1234567.0], "'x' = 3.5 is not integral"),
        ([11.0, 1.0, 1234567.0], "'x' = 11.0 lies outside"),
        ([3.0, 2.0, 1234567.0], "'b' = 2.0 lies outside [0.0, 1.0]"),  # BINARY is 0..1 in the search
        ([10.0, 1.0, 1234567.0], None),
        ([10.0, 0.5, 1234567.0], "not integral"),
        ([3.0, 1.0, math.nan], "no finite value"),
        ([3.0, 1.0], "2 values for 3 variables"),
    ],
)
def test_violation_names_the_first_broken_part(model, values, found):
    said = violation(model, values)
    if found is None:
        assert said is None
    else:
        assert said is not None and found in said


def test_a_later_pair_for_the_same_variable_wins():
    m = Model()
    m.add_variable("x", "CONTINUOUS", 0.0, 5.0)
    m.add_row("r", "LESS_EQUAL", 2.0, [(0, 100.0), (0, 1.0)])
    assert violation(m, [2.0]) is None
    assert "row 'r'" in violation(m, [3.0])
    # A pair naming a variable the model lacks is said, not an IndexError.
    m.add_row("stray", "LESS_EQUAL", 1.0, [(5, 1.0)])
    assert "names variable 5" in violation(m, [2.0])

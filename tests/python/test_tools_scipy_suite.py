"""scipy's own tests of milp (scipy/optimize/tests/test_milp.py, as the installed
scipy ships them), run against brevantis_tools.milp: the module's milp, and
scipy.optimize's for the test that imports it itself, are brevantis's.

Each test's class, in the table below, is checked as layer_suites.py says:
it passes, or it needs a feature brevantis lacks (HiGHS' own words in the
message, say). test_milp_options is left out: scipy itself never runs it.
Options that only HiGHS has (``presolve``) get the warning scipy gives for
an option it does not know, and are ignored, as the test means them to be.
"""

import pytest

pytest.importorskip("scipy")
import scipy.optimize  # noqa: E402

scipys = pytest.importorskip("scipy.optimize.tests.test_milp")

from brevantis_tools import milp  # noqa: E402
from layer_suites import PASSED, Needs, check_class, raised_at  # noqa: E402

HIGHS_MESSAGE = Needs("HiGHS' own words in the message (\"(HiGHS Status 7: ...)\")",
                      lambda error: raised_at(error, "message.startswith"))

# A case of scipy's tests: (the test, its arguments), by an id.
CASES = {
    **{name: (name, ()) for name in dir(scipys) if name.startswith("test_") and name != "test_milp_options"},
    "test_milp_timeout_16545-time_limit": ("test_milp_timeout_16545", ({"time_limit": 0.1}, scipys._msg_time)),
    "test_milp_timeout_16545-node_limit": ("test_milp_timeout_16545", ({"node_limit": 1}, scipys._msg_iter)),
}
del CASES["test_milp_timeout_16545"]

# Each case's class: every one passes but these.
TABLE = {
    **{case: PASSED for case in CASES},
    "test_result": HIGHS_MESSAGE,
    "test_milp_timeout_16545-time_limit": HIGHS_MESSAGE,
    "test_milp_timeout_16545-node_limit": HIGHS_MESSAGE,
    # scipy marks it an expected failure of HiGHS too: it wants the rows
    # held strictly, where a point holds them within the tolerance.
    "test_large_numbers_gh20116": Needs("rows held strictly, beyond the rows' tolerance",
                                        lambda error: raised_at(error, "A @ res.x < b")),
}


@pytest.mark.filterwarnings("ignore:Unrecognized options detected")
@pytest.mark.parametrize("case", TABLE)
def test_scipys_own_test(case, monkeypatch):
    name, arguments = CASES[case]
    monkeypatch.setattr(scipys, "milp", milp)
    monkeypatch.setattr(scipy.optimize, "milp", milp)
    check_class(lambda: getattr(scipys, name)(*arguments), TABLE[case])


def test_the_table_covers_scipys_tests():
    # Made for scipy 1.17.1's test_milp.py: another release needs it read again.
    assert len(TABLE) == 17

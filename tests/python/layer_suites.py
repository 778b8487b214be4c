"""Why a layer's own solver test fails against its adapter: each test runs up to three ways.

- as is: the adapter as users get it;
- proven: the same search, its answers reported in the layer's words for a
  proof (optimal, infeasible), which brevantis never has;
- exact: the model the adapter built, solved by HiGHS (scipy's milp) and
  reported as proven.

A test's class, in the suites' tables, is checked by these runs:

- PASSED: passes as is;
- HONEST: fails as is, passes proven: brevantis's answer is the one the
  test wants, and the adapter does not call it proven;
- RELAXATION: fails proven, passes exact (or HiGHS finds the built model
  unbounded, a status brevantis has no word for): the adapter built the
  model right, and the search's relaxation answered worse;
- NOT_OFFERED: fails exact as well, with the layer's error for a feature
  brevantis does not have (duals, a model that is not linear).

A test that fits none of them (an exact run that fails any other way) is a
fault of the adapter.
"""

import traceback
from collections.abc import Callable

import numpy as np
import pytest
from scipy.optimize import Bounds, LinearConstraint, milp

from brevantis_tools.result import Result, Status

PASSED = "passed"
HONEST = "the honest status: the answer the test wants, not reported as proven"
RELAXATION = "the relaxation's answer: the model is built right (HiGHS solves it), the search answers worse"
NOT_OFFERED = "not offered by brevantis"


class Unbounded(Exception):
    """HiGHS finds the model the adapter built unbounded."""


def exact(model, options=None, **_):
    """The model solved by HiGHS, as a result that claims a proof."""
    count = len(model.variables)
    sign = -1.0 if model.sense == "MAXIMIZE" else 1.0
    A = np.zeros((len(model.rows), count))
    lower, upper = [], []
    for index, row in enumerate(model.rows):
        for column, coefficient in row.coefficients:
            A[index, column] = coefficient
        lower.append(-np.inf if row.sense == "LESS_EQUAL" else row.rhs)
        upper.append(np.inf if row.sense == "GREATER_EQUAL" else row.rhs)
    binary = [variable.kind == "BINARY" for variable in model.variables]
    res = milp(
        [sign * variable.objective for variable in model.variables],
        integrality=[variable.kind != "CONTINUOUS" for variable in model.variables],
        bounds=Bounds([max(v.lower, 0) if b else v.lower for v, b in zip(model.variables, binary)],
                      [min(v.upper, 1) if b else v.upper for v, b in zip(model.variables, binary)]),
        constraints=LinearConstraint(A, lower, upper) if model.rows else None,
    )  # fmt: skip
    if res.status == 3:
        raise Unbounded(model.name)
    if res.x is None:
        return Result(Status.INFEASIBLE, None, None)
    values = [float(round(v)) if var.kind != "CONTINUOUS" else float(v) for v, var in zip(res.x, model.variables)]
    return Result(Status.OPTIMAL, model.objective_at(values), values)


def outcome(test: Callable[[], None]) -> BaseException | None:
    try:
        test()
    except pytest.skip.Exception:
        raise
    except Exception as error:  # noqa: BLE001 - the classes below say which ones fit
        return error
    return None


def check_class(test: Callable[[], None], expected: str, *, adapter, proven: dict,
                not_offered: Callable[[BaseException], bool] = lambda error: False):
    """Runs ``test`` as the class ``expected`` needs and asserts that it is that class.

    ``adapter`` is the adapter's module; ``proven`` maps its attributes (its
    status tables) to their proven stand-ins; ``not_offered`` tells the
    layer's error for what brevantis does not have.
    """
    as_is = outcome(test)
    if expected == PASSED:
        assert as_is is None, f"failed as is: {as_is!r}"
        return
    assert as_is is not None, "passes as is: the table is out of date"
    with pytest.MonkeyPatch.context() as patch:
        for name, value in proven.items():
            patch.setattr(adapter, name, value)
        in_proof = outcome(test)
        if expected == HONEST:
            assert in_proof is None, f"fails with proven statuses too: {in_proof!r} (as is: {as_is!r})"
            return
        assert in_proof is not None, "passes with proven statuses: it is the honest status"
        patch.setattr(adapter, "solve_for_layer", exact)
        by_highs = outcome(test)
    if expected == RELAXATION:
        assert by_highs is None or isinstance(by_highs, Unbounded), (
            f"the adapter's fault: HiGHS on the model it built fails too: {by_highs!r}"
        )
    else:
        assert by_highs is not None and not_offered(by_highs), f"the adapter's fault: {by_highs!r}"


def raised_at(error: BaseException, word: str) -> bool:
    """Whether the line that raised ``error`` mentions ``word`` (a check of duals, say)."""
    return word in (traceback.extract_tb(error.__traceback__)[-1].line or "")


"""What a layer's own solver test says of its adapter: it passes, or it needs a feature brevantis lacks.

A test's class, in the suites' tables, is checked by running it:

- PASSED: it passes;
- a :class:`Needs`: it fails, and with the error that the lack of that
  feature gives (a check of HiGHS' own message, say), which ``sign``
  recognises. A test that fails any other way fails here: a fault of the
  adapter or of the solve, not of the table.
"""

import traceback
from collections.abc import Callable
from dataclasses import dataclass

import pytest

PASSED = "passed"


@dataclass(frozen=True)
class Needs:
    """A feature the test needs and brevantis does not have; ``sign`` tells its failure."""

    feature: str
    sign: Callable[[BaseException], bool]


def outcome(test: Callable[[], None]) -> BaseException | None:
    try:
        test()
    except pytest.skip.Exception:
        raise
    except Exception as error:  # noqa: BLE001 - the classes below say which ones fit
        return error
    return None


def check_class(test: Callable[[], None], expected: str | Needs) -> None:
    """Runs ``test`` and asserts that it is of the class ``expected``."""
    found = outcome(test)
    if expected == PASSED:
        assert found is None, f"failed: {found!r}"
        return
    assert isinstance(expected, Needs)
    assert found is not None, f"passes: it no longer needs {expected.feature}, the table is out of date"
    assert expected.sign(found), f"fails otherwise than for want of {expected.feature}: {found!r}"


def raised_at(error: BaseException, word: str) -> bool:
    """Whether a line on the way to ``error`` mentions ``word`` (a check of HiGHS' message, say)."""
    return any(word in (frame.line or "") for frame in traceback.extract_tb(error.__traceback__))

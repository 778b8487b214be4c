"""brevantis_tools.log: a log a person can read, at a human rate."""

import io

import pytest

from brevantis_tools import log as solve_log
from brevantis_tools.log import SolveLog
from brevantis_tools.model import Model
from brevantis_tools.solve import Progress, Result


@pytest.fixture
def clock(monkeypatch):
    """A clock the test sets: ``clock.now`` seconds."""

    class Clock:
        now = 0.0

    monkeypatch.setattr(solve_log.time, "monotonic", lambda: Clock.now)
    return Clock


def small_model():
    model = Model(name="mix", sense="MAXIMIZE")
    for name, kind in (("a", "INTEGER"), ("b", "BINARY"), ("c", "CONTINUOUS")):
        model.add_variable(name, kind, 0.0, 5.0, 1.0)
    model.add_row("r", "LESS_EQUAL", 4.0, [(0, 1.0), (2, 1.0)])
    return model


def test_progress_comes_at_each_new_best_and_else_at_most_once_a_second(clock):
    stream = io.StringIO()
    log = SolveLog(stream)
    log.start(small_model(), time_limit=2.5)
    for now, nodes, best in [
        (0.1, 10, None),  # no point yet, not a second yet: nothing
        (0.2, 20, 5.0),  # a new best
        (0.5, 30, 5.0),
        (1.3, 40, 5.0),  # a second since the last line
        (1.4, 50, 7.5),  # a new best
        (2.0, 60, 7.5),
    ]:
        clock.now = now
        log.progress(Progress(nodes, best))
    clock.now = 2.5
    log.finish(Result("TIME_LIMIT", 7.5, [1.0, 1.0, 5.5], exact=False, nodes=65))
    assert stream.getvalue().splitlines() == [
        "brevantis: mix, maximize, 3 variables (1 integer, 1 binary, 1 continuous), 1 row, 2 coefficients",
        "time limit 2.5 s: the search runs in a child process",
        "    nodes  best objective     time",
        "       20               5    0.20s  new best",
        "       40               5    1.30s",
        "       50             7.5    1.40s  new best",
        "time limit reached: 65 nodes in 2.50 s; best objective 7.5 (not proven optimal)",
    ]


def test_a_search_without_a_point_for_a_while_still_shows_progress(clock):
    stream = io.StringIO()
    log = SolveLog(stream)
    log.start(Model(name="", sense="MINIMIZE"), relax=True)
    for now, nodes in [(0.5, 10), (1.0, 20), (1.5, 30), (2.0, 40)]:
        clock.now = now
        log.progress(Progress(nodes, None))
    assert stream.getvalue().splitlines() == [
        "brevantis: (no name), minimize, 0 variables, 0 rows, 0 coefficients (relaxed: every variable continuous)",
        "    nodes  best objective     time",
        "       20               -    1.00s",
        "       40               -    2.00s",
    ]


@pytest.mark.parametrize(
    "result, summary",
    [
        (
            Result("OPTIMAL", -3.25, [1.0], nodes=1),
            "search complete: 1 node in 0.00 s; best objective -3.25 (not proven optimal)",
        ),
        (
            Result("INFEASIBLE", None, None, nodes=7),
            "search complete: 7 nodes in 0.00 s; no point found (which does not prove that none exists)",
        ),
        (
            Result("ITERATION_LIMIT", 2.0, [2.0], nodes=100000),
            "node limit reached: 100000 nodes in 0.00 s; best objective 2 (not proven optimal)",
        ),
        (
            Result("INTERRUPTED", None, None),
            "interrupted (Ctrl-C): 0.00 s; no point found (which does not prove that none exists)",
        ),
    ],
    ids=["completed", "no point", "node limit", "Ctrl-C, nodes unknown"],
)
def test_the_summary_says_how_the_search_ended(clock, result, summary):
    stream = io.StringIO()
    log = SolveLog(stream)
    log.finish(result)
    assert stream.getvalue() == summary + "\n"

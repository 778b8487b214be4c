"""brevantis_tools.model and .solve: the hand-over order, and solves in a child process."""

import math
import os
import signal
import subprocess
import sys
import textwrap
import time
from pathlib import Path

import brevantis
import pytest

from brevantis_tools.model import Model
from brevantis_tools.solve import Result, SolverProcessDied, solve
from brevantis_tools.trace import captured_stdout
from sample_problems import LOOSE_ROWS


def workshop(constant=0.0):
    model = Model("workshop", "MAXIMIZE", objective_constant=constant)
    tables = model.add_variable("tables", "INTEGER", 0.0, 10.0, 5.0)
    chairs = model.add_variable("chairs", "INTEGER", 0.0, 10.0, 4.0)
    model.add_row("wood", "LESS_EQUAL", 24.0, [(tables, 6.0), (chairs, 4.0)])
    return model


def with_loose_rows(model):
    """The model with rows that never bind, so its search outlasts any time limit here."""
    for r in range(LOOSE_ROWS):
        model.add_row(f"loose{r}", "LESS_EQUAL", 1e9, [(r % len(model.variables), 1.0)])
    return model


def knapsack():
    """An incumbent within a few nodes, then a tree far too big to finish:
    near-equal values keep every relaxation just above the incumbent."""
    model = Model("knapsack", "MAXIMIZE", objective_constant=0.5)
    for i in range(40):
        model.add_variable(f"item{i}", "BINARY", 0.0, 1.0, 1.0 + i * 1e-3)
    model.add_row("capacity", "LESS_EQUAL", 41.0, [(i, 2.0) for i in range(40)])
    return with_loose_rows(model)


def parity():
    """2x - 2y = 1 over integers: no integral point, and no end in sight."""
    model = Model("parity", "MINIMIZE")
    x = model.add_variable("x", "INTEGER", 0.0, 1e6, 1.0)
    y = model.add_variable("y", "INTEGER", 0.0, 1e6, 1.0)
    model.add_row("odd", "EQUAL", 1.0, [(x, 2.0), (y, -2.0)])
    return with_loose_rows(model)


def mixed():
    """Every kind, sense and row type, a repeated coefficient (the last wins),
    a key beyond the variables, and a variable in no row."""
    model = Model("mixed", "MINIMIZE", objective_constant=-3.0)
    a = model.add_variable("a", "CONTINUOUS", 0.0, 8.0, 1.0)
    b = model.add_variable("b", "INTEGER", 1.0, 9.0, 2.0)
    c = model.add_variable("c", "BINARY", 0.0, 1.0, -1.0)
    model.add_variable("free", "CONTINUOUS", -5.0, 5.0, 0.0)
    model.add_row("ge", "GREATER_EQUAL", 4.5, [(a, 1.0), (b, 1.0), (b, 1.0), (7, 100.0)])
    model.add_row("eq", "EQUAL", 1.0, [(c, 1.0)])
    model.add_row("le", "LESS_EQUAL", 10.0, [(a, 1.0), (b, 2.0)])
    return model


def same(left: Result, right: Result) -> None:
    assert (left.status, left.exact) == (right.status, right.exact)
    assert [v.hex() for v in left.values or []] == [v.hex() for v in right.values or []]
    assert left.objective == right.objective or (left.objective, right.objective) == (None, None)


def test_model_hands_over_in_order_and_round_trips():
    model = mixed()
    assert Model.from_dict(model.to_dict()) == model
    problem = model.to_problem()
    solver = brevantis.Solver()
    solver.set_verbose(True)
    with captured_stdout() as trace:
        solver.solve(problem)
    assert "Number of Variables: 4\nNumber of Constraints: 3\n" in trace.getvalue()
    assert " - Integer Variables: 1\n - Binary Variables: 1\n" in trace.getvalue()
    # relax hands every variable over as continuous
    relaxed = solve(model, relax=True)
    assert relaxed.status == "OPTIMAL"


@pytest.mark.parametrize("build", [workshop, mixed], ids=lambda f: f.__name__)
def test_a_child_answers_exactly_as_this_process(build):
    model = build()
    here = solve(model, keep_trace=True)
    there = solve(model, keep_trace=True, in_child=True)
    same(here, there)
    assert here.trace == there.trace.replace(
        next(line for line in there.trace.splitlines() if line.startswith("Solve Time")),
        next(line for line in here.trace.splitlines() if line.startswith("Solve Time")),
    )
    assert here.nodes == there.nodes and here.nodes > 0


def test_constant_and_status_of_a_completed_solve():
    result = solve(workshop(constant=1.5))
    assert (result.status, result.objective, result.values, result.exact) == ("OPTIMAL", 25.5, [0.0, 6.0], True)


def test_time_limit_returns_the_last_incumbent_the_trace_printed():
    seen = []
    result = solve(knapsack(), time_limit=1.0, progress=seen.append, keep_trace=True)
    assert result.status == "TIME_LIMIT" and result.exact is False
    last = [line for line in result.trace.splitlines() if "New integer solution found" in line][-1]
    printed = last.split(" [")[1].rstrip("]").split(", ")
    assert result.values == [float(v) for v in printed]
    assert result.objective == float(last.split(" [")[0].split()[-1]) + 0.5
    assert seen and seen[-1].best == result.objective
    assert [p.nodes for p in seen] == list(range(10, 10 * len(seen) + 1, 10))
    assert result.nodes >= seen[-1].nodes


def test_an_infinite_time_limit_is_none():
    assert solve(workshop(), time_limit=math.inf).status == "OPTIMAL"


def test_time_limit_without_an_incumbent_gives_no_point():
    result = solve(parity(), time_limit=0.5)
    assert (result.status, result.objective, result.values) == ("TIME_LIMIT", None, None)
    assert result.nodes > 0


def test_a_verbose_child_shows_its_trace_on_standard_output(fd_stdout):
    result = solve(workshop(), verbose=True, in_child=True)
    shown = fd_stdout().decode()
    assert shown.startswith("\n------- Branch & Bound Solver -------\n")
    assert "Solution Status: Optimal\n" in shown and result.trace is None


@pytest.mark.parametrize(
    "arguments, message",
    [
        ({"time_limit": -1.0}, "time limit must be a number of seconds >= 0"),
        ({"time_limit": math.nan}, "time limit must be a number of seconds >= 0"),
        ({"time_limit": 1.0, "in_child": False}, "needs a solve in a child process"),
    ],
)
def test_bad_arguments(arguments, message):
    with pytest.raises(ValueError, match=message):
        solve(workshop(), **arguments)


def test_a_failing_child_is_an_error_not_an_answer():
    model = workshop()
    model.variables[0].kind = "NOT_A_KIND"
    with pytest.raises(SolverProcessDied, match="child process ended with status 1 and no result: KeyError") as died:
        solve(model, in_child=True)
    assert died.value.returncode == 1 and "Traceback" in died.value.stderr
    assert isinstance(died.value, ChildProcessError)


def test_ctrl_c_stops_the_child_and_hands_back_what_it_had(tmp_path):
    # A program of the user's: Ctrl-C reaches it (and not the child, which
    # has a process group of its own) while the child searches.
    program = textwrap.dedent(
        """
        import sys
        sys.path.insert(0, sys.argv[1])
        from test_tools_solve import knapsack
        from brevantis_tools.solve import SolveInterrupted, solve

        def started(progress):
            if progress.best is not None:
                print("searching", flush=True)
        try:
            solve(knapsack(), progress=started)
        except SolveInterrupted as stop:
            r = stop.result
            print(r.status, r.exact, r.objective is not None, len(r.values), flush=True)
        """
    )
    user = subprocess.Popen(
        [sys.executable, "-c", program, os.path.dirname(__file__)],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
    )
    assert user.stdout.readline() == "searching\n"
    user.send_signal(signal.SIGINT)
    out, err = user.communicate(timeout=30)
    assert out.splitlines()[-1] == "INTERRUPTED False True 40", err


def children_of(pid: int) -> list[int]:
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                stat = Path(f"/proc/{entry}/stat").read_text()
            except OSError:  # ended meanwhile
                continue
            # pid (comm) state ppid ...: comm may hold spaces, so after the last ")".
            if int(stat.rsplit(")", 1)[1].split()[1]) == pid:
                found.append(int(entry))
    return found


def running(pid: int) -> bool:
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return False
    return stat.rsplit(")", 1)[1].split()[0] != "Z"  # a zombie has ended; no one reaped it yet


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="the kernel's parent-death signal is Linux's")
def test_the_child_ends_when_its_parent_is_killed():
    # A parent that cannot stop its child (SIGKILL, as timeout -s KILL
    # sends): the child must not search on, reparented, for a minute.
    program = textwrap.dedent(
        """
        import sys
        sys.path.insert(0, sys.argv[1])
        from test_tools_solve import knapsack
        from brevantis_tools.solve import solve

        def started(progress):
            print("searching", flush=True)
        solve(knapsack(), time_limit=60, progress=started)
        """
    )
    with subprocess.Popen(
        [sys.executable, "-c", program, os.path.dirname(__file__)], stdout=subprocess.PIPE, text=True
    ) as parent:
        assert parent.stdout.readline() == "searching\n"
        (child,) = children_of(parent.pid)
        parent.kill()
    deadline = time.monotonic() + 5
    while running(child) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert not running(child)


def test_a_child_whose_parent_is_gone_ends_at_once(run_python):
    # The parent died before the child could ask to die with it: the pid it
    # passed is no longer the child's parent.
    run = run_python(
        "from brevantis_tools._parent_death import die_with_parent\n"
        "die_with_parent(1)\n"
        "print('searched on')\n"
    )
    assert (run.returncode, run.stdout) == (1, b"")

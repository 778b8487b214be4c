"""brevantis_tools.model and .solve: the hand-over order, solves in a child
process, the point a stopped search reports, and a child that ends with its
parent."""

import math
import os
import pickle
import signal
import subprocess
import sys
import textwrap
import time
from pathlib import Path

import brevantis
import pytest

from brevantis_tools import clean as clean_module
from brevantis_tools import recovery
from brevantis_tools._pool import TraceReader
from brevantis_tools._pool.protocol import Answer, AnswerSplitter, encode_answer
from brevantis_tools.check import violation
from brevantis_tools.model import Model
from brevantis_tools.solve import Result, SolverProcessDied, Status, solve
from brevantis_tools.trace import captured_stdout
from conftest import CTRL_C_REACHES_IT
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


PIN = 1234567.0  # printed with six significant digits, it reads back as 1234570


def pinned(kind="CONTINUOUS"):
    """The issue's model: binaries shared out by one equality row that no
    relaxation meets with integers, and z pinned at PIN."""
    model = Model("pinned", "MAXIMIZE")
    for i in range(200):
        model.add_variable(f"x{i}", "BINARY", 0.0, 1.0, 1.0 + i * 1e-3)
    w = model.add_variable("w", "CONTINUOUS", 0.0, 1.0, 0.0)
    z = model.add_variable("z", kind, 0.0, 1e7, 1.0)
    model.add_row("odd", "EQUAL", 201.0, [(i, 2.0) for i in range(200)] + [(w, 1.0)])
    model.add_row("pin", "EQUAL", PIN, [(z, 1.0)])
    return model


def stopped_after(model, line, relax=False):
    """What a child stopped right after writing this incumbent line reports."""
    reader = TraceReader(model)
    reader.feed(line.encode() + b"\n")
    return reader.stopped(Status.TIME_LIMIT, relax)


def incumbent_line(values):
    return f"Node 7: New integer solution found! Objective: 1.23468e+06 [{', '.join(values)}]"


ONES = ["1"] * 100 + ["0"] * 100  # 100 binaries at 1: the row odd needs w = 1


@pytest.mark.parametrize("chunk", [1, 7, 1 << 16])
def test_the_reader_takes_the_output_in_any_chunks(chunk):
    # A problem name of several bytes a character, a line that only looks
    # like the result (another solve's token), then the result line.
    trace = (
        "Problem Name: Köln \0brevantis-result other {}\n"
        "Processed 11 nodes, best: 21\n"
        "Node 11 at depth 3: LP obj = 24\n"
        "Node 11: New integer solution found! Objective: 24 [0, 6]\n"
    )
    output = trace.encode() + encode_answer("token", Answer(2, 24.0, [0.0, 6.0]))
    reader = TraceReader(workshop(), keep_trace=True)
    splitter = AnswerSplitter("token", reader.feed)
    for start in range(0, len(output), chunk):
        splitter.feed(output[start : start + chunk])
    assert (reader.trace(), splitter.value, reader.nodes) == (trace, Answer(2, 24.0, [0.0, 6.0]), 11)
    assert reader.stopped(Status.TIME_LIMIT, False).values == [0.0, 6.0]


@pytest.mark.parametrize(
    "kind, printed_x0, printed_w",
    [
        ("CONTINUOUS", "1", "1"),  # the fault seen: z read back as 1234570
        ("INTEGER", "1", "1"),  # 1.23457e+06 stands for 11 integers
        ("CONTINUOUS", "0.9999997", "0.9999997"),  # integral within 1e-6; w solved again
    ],
)
def test_a_stopped_search_reports_its_point_exactly(kind, printed_x0, printed_w):
    model = pinned(kind)
    result = stopped_after(model, incumbent_line([printed_x0, *ONES[1:], printed_w, "1.23457e+06"]))
    assert (result.status, result.exact, result.note) == ("TIME_LIMIT", True, None)
    assert result.values == [float(v) for v in ONES] + [1.0, PIN]
    assert violation(model, result.values) is None
    assert result.objective == model.objective_at(result.values)


@pytest.mark.parametrize(
    "pin, said",
    [
        (1234570.0, "values as the trace printed them"),
        # Six digits of z miss the row pin by 3, past the tolerance: z moves onto it.
        (PIN, "values from the trace's six significant digits, moved onto the rows they broke"),
    ],
    ids=["as printed", "moved onto its row"],
)
def test_printed_values_are_reported_only_when_they_satisfy_the_model(monkeypatch, pin, said):
    # The relaxation with the integers fixed finds nothing: the printed point,
    # cleaned, is the answer if it holds, and marked as printed.
    monkeypatch.setattr(recovery, "solve_fixed", lambda *args: None)
    monkeypatch.setattr(clean_module, "solve_fixed", lambda *args: None)
    model = pinned()
    model.rows[1].rhs = pin
    # A binary printed near 1 is snapped, which moves no continuous value.
    result = stopped_after(model, incumbent_line(["0.999999", *ONES[1:], "1", "1.23457e+06"]))
    assert (result.exact, result.values[-1], result.objective) == (False, pin, model.objective_at(result.values))
    assert violation(model, result.values) is None
    assert result.note.startswith(said) and "found no point" in result.note


@pytest.mark.parametrize(
    "printed, relax, why",
    [
        # z pinned at PIN but at most 1e6 (z's bound is set below): the
        # model has no point, and a line such as a problem name's can say
        # otherwise.
        ([*ONES, "1", "1.23457e+06"], False, "the relaxation found no point"),
        (["0.5"] + ONES[1:] + ["1", "1.23457e+06"], False, "stands for no integer"),
        ([*ONES, "1"], False, "201 values for 202 variables"),
        # Relaxed, nothing is solved again: the printed point alone is checked.
        ([*ONES, "1", "1.23457e+06"], True, "row 'pin': 1234570.0 == 1234567.0 does not hold"),
    ],
    ids=["fixing finds nothing", "not near an integer", "too few values", "relaxed"],
)
def test_a_point_that_cannot_be_recovered_is_not_reported(printed, relax, why):
    model = pinned()
    if why == "the relaxation found no point":
        model.variables[201].upper = 1e6
    result = stopped_after(model, incumbent_line(printed), relax=relax)
    assert (result.status, result.objective, result.values) == ("TIME_LIMIT", None, None)
    assert result.note.startswith("the last point the trace printed breaks the model") and why in result.note


def test_a_time_limited_solve_reports_the_exact_point(limit_runs_out_when):
    model = with_loose_rows(pinned())
    limit_runs_out_when(lambda reader: reader.incumbent is not None)
    result = solve(model, time_limit=60.0)
    assert (result.status, result.exact) == ("TIME_LIMIT", True)
    assert result.values[201] == PIN and violation(model, result.values) is None
    assert result.objective == model.objective_at(result.values)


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


def test_time_limit_returns_the_last_incumbent_the_trace_printed(limit_runs_out_when):
    seen = []
    model = knapsack()
    # Out of time once a progress line has shown a best point.
    limit_runs_out_when(lambda reader: any(p.best is not None for p in seen))
    result = solve(model, time_limit=60.0, progress=seen.append, keep_trace=True, prove=False)
    # Every variable is binary: the printed integers are the point, exactly.
    assert result.status == "TIME_LIMIT" and result.exact is True
    last = [line for line in result.trace.splitlines() if "New integer solution found" in line][-1]
    printed = last.split(" [")[1].rstrip("]").split(", ")
    assert result.values == [float(v) for v in printed]
    assert result.objective == model.objective_at(result.values)
    assert result.objective == pytest.approx(float(last.split(" [")[0].split()[-1]) + 0.5, rel=1e-6)
    # The child may print a better point after its last progress line, before it is stopped.
    assert seen and seen[-1].best <= result.objective + 1e-9
    assert [p.nodes for p in seen] == list(range(10, 10 * len(seen) + 1, 10))
    assert result.nodes >= seen[-1].nodes


@pytest.mark.parametrize("limit, nodes", [(1, 10), (25, 30), (400, 400)])
def test_a_node_limit_stops_the_search_at_the_progress_line_that_reaches_it(limit, nodes):
    model = knapsack()
    result = solve(model, node_limit=limit, keep_trace=True, prove=False)
    assert (result.status, result.nodes) == ("ITERATION_LIMIT", nodes)
    assert result.note == f"the node limit given ({limit}) stopped the search"
    # The trace ends with the progress line that reached the limit: the same
    # search, stopped at the same node, whatever the machine's speed.
    assert result.trace.rstrip("\n").rsplit("\n", 1)[-1].startswith(f"Processed {nodes} nodes")
    if result.values is not None:
        assert violation(model, result.values) is None
    assert solve(model, node_limit=limit, prove=False).objective == result.objective


def test_an_infinite_time_limit_is_none():
    assert solve(workshop(), time_limit=math.inf).status == "OPTIMAL"


def test_time_limit_without_an_incumbent_gives_no_point(limit_runs_out_when):
    limit_runs_out_when(lambda reader: reader.nodes > 0)
    result = solve(parity(), time_limit=60.0)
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
        # The search alone keeps a limit only in a child.
        ({"time_limit": 1.0, "in_child": False, "prove": False}, "needs a solve in a child process"),
        ({"node_limit": 10, "in_child": False, "prove": False}, "needs a solve in a child process"),
        ({"node_limit": 0}, "node limit must be a whole number of nodes >= 1"),
        ({"node_limit": 2.5}, "node limit must be a whole number of nodes >= 1"),
        ({"gap_rel": -1e-6}, "gap_rel must be a finite number >= 0"),
        ({"gap_abs": math.inf}, "gap_abs must be a finite number >= 0"),
        ({"gap_rel": True}, "gap_rel must be a finite number >= 0"),
        ({"prove": "yes"}, "prove must be True or False"),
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
    # A pool that hands it to another process keeps what it carries.
    copy = pickle.loads(pickle.dumps(died.value))
    assert (copy.returncode, copy.stderr, str(copy)) == (1, died.value.stderr, str(died.value))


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
            solve(knapsack(), progress=started, prove=False)
        except SolveInterrupted as stop:
            r = stop.result
            print(r.status, r.exact, r.objective is not None, len(r.values), flush=True)
        """
    )
    user = subprocess.Popen(
        [sys.executable, "-c", program, os.path.dirname(__file__)],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **CTRL_C_REACHES_IT,
    )
    assert user.stdout.readline() == "searching\n"
    user.send_signal(signal.SIGINT)
    out, err = user.communicate(timeout=30)
    assert out.splitlines()[-1] == "INTERRUPTED True True 40", err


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
        solve(knapsack(), time_limit=60, progress=started, prove=False)
        """
    )
    with subprocess.Popen(
        [sys.executable, "-c", program, os.path.dirname(__file__)], stdout=subprocess.PIPE, text=True
    ) as parent:
        assert parent.stdout.readline() == "searching\n"
        (child,) = children_of(parent.pid)
        parent.kill()
    deadline = time.monotonic() + 60  # a bound that catches a child searching on, not a race
    while running(child) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert not running(child)


def test_a_child_whose_parent_is_gone_ends_at_once(run_python):
    # The parent died before the child could ask to die with it: the pid it
    # passed is no longer the child's parent.
    run = run_python(
        "from brevantis_tools._pool.parent_death import die_with_parent\n"
        "die_with_parent(1)\n"
        "print('searched on')\n"
    )
    assert (run.returncode, run.stdout) == (1, b"")

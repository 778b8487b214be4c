"""Solving from Python: Solver, Solution, SolutionStatus, results and the trace."""

import contextlib
import gc
import io
import re
import weakref

import pytest

import brevantis
from brevantis import BINARY, CONTINUOUS, EQUAL, INTEGER, MAXIMIZE, MINIMIZE
from sample_problems import INF, build, parity, solve, workshop


def test_worked_example():
    # Derived from the relaxation as it works, not from the true optimum (20 at x=4, y=0):
    # - start: maximising with positive coefficients takes the upper bounds, and
    #   +inf stands in as 100, so (x, y) = (100, 100);
    # - pass 1, 6x + 4y = 1000 > 24: delta -976 spread by weights 6/10 and 4/10,
    #   each variable moves by (weight * delta) / coeff = -97.6 -> (2.4, 2.4);
    #   then x + 2y = 7.2 > 6: delta -1.2 by weights 1/3 and 2/3, each moves -0.4 -> (2, 2);
    # - pass 2 finds nothing violated. (2, 2) is integral, so the root becomes
    #   the incumbent with 5*2 + 4*2 = 18 and the tree is exhausted after one node.
    result = solve(workshop())
    assert result.get_status() == brevantis.OPTIMAL
    assert result.get_objective_value() == pytest.approx(18.0, abs=1e-9)
    assert result.get_values() == pytest.approx([2.0, 2.0], abs=1e-9)
    assert repr(result) == "<brevantis.Solution objective=18.000000>"


WORKSHOP_TRACE = """
------- Branch & Bound Solver -------
Problem Name: workshop
Objective Type: Maximize
Number of Variables: 2
Number of Constraints: 2
 - Continuous Variables: 0
 - Integer Variables: 2
 - Binary Variables: 0
Node 1 at depth 0: LP obj = 18
Node 1: New integer solution found! Objective: 18 [2, 2]

------- Branch & Bound Complete -------
Nodes processed: 1
Nodes pruned: 0
Solution Status: Optimal
Objective Value: 18
Solve Time: <t> seconds
Iterations: 1
Variable Values:
 - Variable 0: 2
 - Variable 1: 2
"""


def mask_solve_time(text):
    text, count = re.subn(r"Solve Time: \d+(\.\d+)? seconds", "Solve Time: <t> seconds", text)
    assert count == 1
    return text


def test_verbose_trace_goes_to_file_descriptor_1(run_python):
    result = run_python(
        "import brevantis, sample_problems\n"
        "solver = brevantis.Solver()\n"
        "solver.set_verbose(True)\n"
        "solver.solve(sample_problems.workshop())\n"
    )
    assert (result.returncode, result.stderr) == (0, b"")
    assert mask_solve_time(result.stdout.decode()) == WORKSHOP_TRACE


SOLVE_VERBOSE = (
    "import brevantis, os, sample_problems, sys\n"
    "solver = brevantis.Solver()\n"
    "solver.set_verbose(True)\n"
)


@pytest.mark.parametrize("destination", ["pipe", "file"])
def test_python_lines_and_the_trace_reach_a_pipe_or_file_in_order(
    destination, tmp_path, run_python
):
    # On a pipe or a file both Python and C stdio buffer fully: without the
    # flushes around a traced solve, "before" lands after the trace and the
    # closing report after "after".
    code = SOLVE_VERBOSE + (
        "print('before')\n"
        "solver.solve(sample_problems.workshop())\n"
        "print('after')\n"
    )
    if destination == "pipe":
        out = run_python(code).stdout
    else:
        with open(tmp_path / "log", "wb") as log:
            run_python(code, stdout=log)
        out = (tmp_path / "log").read_bytes()
    assert mask_solve_time(out.decode()) == "before\n" + WORKSHOP_TRACE + "after\n"


@pytest.mark.parametrize(
    "setup",
    [
        "sys.stdout = None",
        "del sys.stdout",
        "sys.stdout.close()",
        # a stdout that cannot flush costs the ordering, not the solve
        "class Stuck:\n"
        "    def write(self, text): return len(text)\n"
        "    def flush(self): raise OSError('disk full')\n"
        "sys.stdout = Stuck()",
    ],
    ids=["None", "absent", "closed", "flush-raises"],
)
def test_traced_solve_without_a_usable_sys_stdout(setup, run_python):
    child = run_python(
        SOLVE_VERBOSE
        + setup
        + "\nstatus = solver.solve(sample_problems.workshop()).get_status()\n"
        "sys.stdout = sys.__stdout__\n"
        "os.write(1, status.name.encode() + b'\\n')\n"
    )
    assert child.stderr == b""
    assert mask_solve_time(child.stdout.decode()) == WORKSHOP_TRACE + "OPTIMAL\n"


def test_interrupt_while_flushing_stops_the_solve_before_it_starts(run_python):
    child = run_python(
        SOLVE_VERBOSE
        + "class Interrupted:\n"
        "    def write(self, text): return len(text)\n"
        "    def flush(self): raise KeyboardInterrupt\n"
        "sys.stdout = Interrupted()\n"
        "try:\n"
        "    solver.solve(sample_problems.workshop())\n"
        "except KeyboardInterrupt:\n"
        "    sys.stdout = sys.__stdout__\n"
        "    print('interrupted')\n"
    )
    assert (child.stdout, child.stderr) == (b"interrupted\n", b"")


def test_silent_solve_leaves_python_buffer_alone(run_python):
    # Only a traced solve pays for the flush; "python" stays buffered past
    # the direct write to fd 1.
    child = run_python(
        "import brevantis, os, sample_problems\n"
        "print('python')\n"
        "brevantis.Solver().solve(sample_problems.workshop())\n"
        "os.write(1, b'fd\\n')\n"
    )
    assert child.stdout == b"fd\npython\n"


def test_redirecting_sys_stdout_does_not_capture_the_trace(fd_stdout):
    solver = brevantis.Solver()
    solver.set_verbose(True)
    redirected = io.StringIO()
    with contextlib.redirect_stdout(redirected):
        solver.solve(workshop())
    assert redirected.getvalue() == ""
    assert mask_solve_time(fd_stdout().decode()) == WORKSHOP_TRACE


def test_set_verbose_conversions_and_switching(fd_stdout):
    solver = brevantis.Solver()
    problem = workshop()
    for setting, traced in [(None, False), (1, True), (None, False), (True, True), (0, False)]:
        solver.set_verbose(setting)
        solver.solve(problem)
        assert bool(fd_stdout()) is traced, setting
    solver.solve(problem)  # the setting lasts until it is changed
    assert fd_stdout() == b""


@pytest.mark.parametrize(
    "problem, status, objective, values, text",
    [
        pytest.param(
            build(MAXIMIZE, [(CONTINUOUS, 0.0, 12.5, 1.0)]),
            brevantis.OPTIMAL, 12.5, [12.5], "12.500000", id="continuous-12.5",
        ),
        pytest.param(
            build(MINIMIZE, [(INTEGER, -3.0, 5.0, 1.0), (CONTINUOUS, 0.0, 4.0, 0.0)]),
            brevantis.OPTIMAL, -3.0, [-3.0, 4.0], "-3.000000", id="integer-minus-3",
        ),
        pytest.param(
            build(MAXIMIZE, []), brevantis.OPTIMAL, 0.0, [], "0.000000", id="empty",
        ),
        pytest.param(
            build(MAXIMIZE, [(INTEGER, 5.0, 1.0, 1.0)]),
            brevantis.INFEASIBLE, -INF, [0.0], "-inf", id="inverted-bounds-max",
        ),
        pytest.param(
            build(MINIMIZE, [(INTEGER, 5.0, 1.0, 1.0)]),
            brevantis.INFEASIBLE, INF, [0.0], "inf", id="inverted-bounds-min",
        ),
        # 2x = 1: both children of x = 0.5 fail the repair; tree exhausted, no incumbent
        pytest.param(
            build(MAXIMIZE, [(INTEGER, 0.0, 5.0, 1.0)], [(EQUAL, 1.0, {0: 2.0})]),
            brevantis.INFEASIBLE, -INF, [0.0], "-inf", id="no-integral-point",
        ),
    ],
)
def test_results_and_repr(problem, status, objective, values, text):
    result = solve(problem)
    assert result.get_status() == status
    assert result.get_objective_value() == objective
    assert result.get_values() == values
    assert repr(result) == str(result) == f"<brevantis.Solution objective={text}>"


@pytest.mark.parametrize(
    "problem, objective",
    [
        (parity(MAXIMIZE), -INF),
        (parity(MINIMIZE), INF),
        # 2x + 2y = 1 over free integers: no integer point, and a tree that never ends
        (build(MINIMIZE, [(INTEGER, -INF, INF, 0.0)] * 2, [(EQUAL, 1.0, {0: 2.0, 1: 2.0})]), INF),
    ],
    ids=["parity-max", "parity-min", "free-2x+2y=1"],
)
def test_node_limit_gives_unnamed_status_4(problem, objective):
    result = solve(problem)
    status = result.get_status()
    assert (int(status), status.name) == (4, "???")
    assert status != brevantis.OPTIMAL and status != brevantis.INFEASIBLE
    assert result.get_objective_value() == objective
    assert result.get_values() == [0.0, 0.0]


def test_node_limit_from_python_is_100000(run_python):
    result = run_python(
        "import brevantis, sample_problems\n"
        "sample_problems.solve(sample_problems.parity(brevantis.MAXIMIZE), verbose=True)\n"
    )
    assert result.returncode == 0
    tail = result.stdout.decode().split("\n------- Branch & Bound Complete -------\n")[1]
    assert mask_solve_time(tail) == (
        "Nodes processed: 100000\n"
        "Nodes pruned: 50000\n"
        "Solution Status: Iteration Limit Reached\n"
        "Objective Value: -inf\n"
        "Solve Time: <t> seconds\n"
        "Iterations: 100000\n"
        "Variable Values:\n"
    )


@pytest.mark.parametrize(
    "sense, coeff, bounds, value",
    [
        (MAXIMIZE, 5.0, (-INF, INF), 1.0),
        (MINIMIZE, -5.0, (-INF, INF), 1.0),
        (MAXIMIZE, 1.0, (0.5, 7.0), 1.0),
        (MINIMIZE, 1.0, (-3.0, 7.0), 0.0),
    ],
    ids=["max-free", "min-free", "max-0.5..7", "min--3..7"],
)
def test_binary_variables_are_solved_within_0_and_1(sense, coeff, bounds, value):
    problem = build(sense, [(BINARY, *bounds, coeff)])
    result = solve(problem)
    assert result.get_values() == [value]
    assert result.get_objective_value() == coeff * value
    # the caller's bounds are kept: a second solve starts from them again
    assert solve(problem).get_values() == [value]


def test_get_values_returns_a_fresh_list_each_call():
    result = solve(build(MAXIMIZE, [(CONTINUOUS, 0.0, 1.0, 1.0)] * 3))
    first = result.get_values()
    assert first == [1.0, 1.0, 1.0] and all(type(v) is float for v in first)
    first.append(9.0)
    first[0] = 7.0
    second = result.get_values()
    assert second == [1.0, 1.0, 1.0] and second is not first


def test_results_outlive_solver_and_problem():
    solver = brevantis.Solver()
    problem = workshop()
    result = solver.solve(problem)
    gone = [weakref.ref(solver), weakref.ref(problem)]
    del solver, problem
    gc.collect()
    assert [ref() for ref in gone] == [None, None]
    assert result.get_status() == brevantis.OPTIMAL
    assert result.get_values() == pytest.approx([2.0, 2.0], abs=1e-9)
    assert repr(result) == "<brevantis.Solution objective=18.000000>"


def test_two_solves_give_distinct_equal_results():
    solver = brevantis.Solver()
    problem = workshop()
    first, second = solver.solve(problem), solver.solve(problem)
    assert first is not second
    assert (first.get_status(), first.get_objective_value(), first.get_values(), repr(first)) == (
        second.get_status(), second.get_objective_value(), second.get_values(), repr(second),
    )


def test_status_is_equal_but_not_identical_to_the_module_member():
    result = solve(workshop())
    assert result.get_status() == brevantis.OPTIMAL
    assert result.get_status() is not brevantis.OPTIMAL
    assert result.get_status() is not result.get_status()


@pytest.mark.parametrize(
    "call",
    [
        lambda: brevantis.Solution(),
        lambda: brevantis.Solver(3600.0),
        lambda: brevantis.Solver().solve(None),
        lambda: brevantis.Solver().solve("p"),
        lambda: brevantis.Solver().solve(),
        lambda: brevantis.Solver().set_verbose("yes"),
        lambda: brevantis.Solver().set_verbose(),
    ],
    ids=["Solution()", "Solver(3600.0)", "solve(None)", "solve('p')", "solve()",
         "verbose('yes')", "verbose()"],
)
def test_refused_calls(call):
    # Their messages are pybind11's: see test_toolchain_wording.py.
    with pytest.raises(TypeError):
        call()


def test_solver_keywords():
    solver = brevantis.Solver()
    assert solver.set_verbose(verbose=False) is None
    assert solver.solve(problem=workshop()).get_status() == brevantis.OPTIMAL


@pytest.mark.parametrize("name", ["set_time_limit", "set_iteration_limit"])
def test_limits_are_not_reachable_from_python(name):
    assert not hasattr(brevantis.Solver(), name)


def test_instances_take_no_new_attributes():
    solver = brevantis.Solver()
    for instance in (solver, solver.solve(workshop())):
        with pytest.raises(AttributeError):
            instance.note = "x"


@pytest.mark.parametrize(
    "cls, methods",
    [
        (brevantis.Solution, {"get_status", "get_objective_value", "get_values"}),
        (brevantis.Solver, {"set_verbose", "solve"}),
    ],
    ids=["Solution", "Solver"],
)
def test_classes_bind_only_their_methods(cls, methods):
    assert {name for name in vars(cls) if not name.startswith("_")} == methods
    assert cls.__doc__ is None

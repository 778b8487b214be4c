"""brevantis_tools.trace: file descriptor 1 captured around a block, and one
verbose solve that gives back its solution and its trace; .trace_format: the
lines a reader of the trace relies on."""

import math
import re

import brevantis
import pytest
from brevantis_tools.trace import solve_with_trace
from brevantis_tools.trace_format import incumbent_values, nodes_processed, printed_interval, read_line

# Run where stdout is a pipe, so that what Python and C print before the
# block is still in their buffers when it starts.
CAPTURE = """
import ctypes, os
from brevantis_tools.trace import captured_stdout

libc = ctypes.CDLL(None)
descriptors = os.listdir("/proc/self/fd")
stdout_file = os.fstat(1).st_ino
print("before")
libc.printf(b"before, from C\\n")
try:
    with captured_stdout() as text:
        print("inside")
        libc.printf(b"from C, unflushed\\n")
        raise KeyError("the block fails")
except KeyError:
    pass
assert text.getvalue() == "inside\\nfrom C, unflushed\\n", text.getvalue()
assert os.fstat(1).st_ino == stdout_file
assert os.listdir("/proc/self/fd") == descriptors
print("after")
"""


def test_capture_keeps_what_is_not_its_own_and_leaks_nothing(run_python):
    run = run_python(CAPTURE)
    assert (run.returncode, run.stderr) == (0, b"")
    assert run.stdout == b"before\nbefore, from C\nafter\n"


def workshop() -> brevantis.Problem:
    """The README's capture example: tables and chairs from 24 units of wood."""
    problem = brevantis.Problem("workshop", brevantis.MAXIMIZE)
    tables = problem.add_variable("tables", brevantis.INTEGER)
    chairs = problem.add_variable("chairs", brevantis.INTEGER)
    for var, profit in ((tables, 5.0), (chairs, 4.0)):
        problem.set_variable_bounds(var, 0.0, 10.0)
        problem.set_objective_coefficient(var, profit)
    wood = problem.add_constraint("wood", brevantis.LESS_EQUAL, 24.0)
    problem.add_constraint_coefficient(wood, tables, 6.0)
    problem.add_constraint_coefficient(wood, chairs, 4.0)
    return problem


WORKSHOP_TRACE = """
------- Branch & Bound Solver -------
Problem Name: workshop
Objective Type: Maximize
Number of Variables: 2
Number of Constraints: 1
 - Continuous Variables: 0
 - Integer Variables: 2
 - Binary Variables: 0
Node 1 at depth 0: LP obj = 21.6
Node 1: Branching on x0 = 2.4
Node 1: Created 2 children (depths 1, 1)
Node 2 at depth 1: LP obj = 24
Node 2: New integer solution found! Objective: 24 [0, 6]
Node 3 at depth 1: LP obj = 21
Node 3: Bound 21 pruned (current best: 24)

------- Branch & Bound Complete -------
Nodes processed: 3
Nodes pruned: 1
Solution Status: Optimal
Objective Value: 24
Solve Time: 0 seconds
Iterations: 3
Variable Values:
 - Variable 1: 6
"""


def test_solve_with_trace_gives_the_solution_and_the_whole_trace_alone(fd_stdout):
    print("printed before")
    solution, trace = solve_with_trace(workshop())
    assert fd_stdout() == b"printed before\n"  # the trace is not shown as well

    # The README's figures: 26 lines, the first node's the tenth.
    assert len(trace.splitlines()) == 26
    assert trace.splitlines()[9] == "Node 1 at depth 0: LP obj = 21.6"
    # Exactly, but for the one line that depends on the machine.
    assert re.sub(r"(?m)^Solve Time: .*$", "Solve Time: 0 seconds", trace) == WORKSHOP_TRACE
    assert (solution.get_status(), solution.get_objective_value(), solution.get_values()) == (
        brevantis.OPTIMAL, 24.0, [0.0, 6.0],
    )


@pytest.mark.parametrize(
    "line, expected",
    [
        ("Node 12: New integer solution found! Objective: 1.23468e+06 [1, -0, 1.23457e+06]\n",
         ("incumbent", ("12", "1.23468e+06", "1, -0, 1.23457e+06"))),
        ("Processed 20 nodes, best: -inf", ("progress", ("20", "-inf"))),
        ("Node 3 at depth 2: LP obj = -nan", ("node", ("3", "2", "-nan"))),
        # A line cut short by a stop, and a line of the closing report that says nothing.
        ("Node 12: New integer solution found! Objective: 1.23468e+06 [1, -0, 1.2", None),
        (" - Variable 0: 4", None),
    ],
)
def test_read_line_names_the_kind_and_its_groups(line, expected):
    assert read_line(line) == expected


def test_incumbent_values_and_the_printed_interval():
    assert incumbent_values("1, -0, 1.23457e+06, inf") == [1.0, -0.0, 1234570.0, math.inf]
    assert incumbent_values("") == []
    assert incumbent_values("1, x") is None
    # 1.23457e+06 stands for 1234565 up to 1234575; 0 is printed only for 0.
    assert printed_interval(1234570.0) == pytest.approx((1234565.0, 1234575.0))
    assert printed_interval(0.0) == (0.0, 0.0)
    assert nodes_processed(WORKSHOP_TRACE) == 3 and nodes_processed("Nodes processed: 3") == 3
    assert nodes_processed("Processed 10 nodes, best: 25") is None

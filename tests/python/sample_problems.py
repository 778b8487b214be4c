"""Small problems shared by the tests and by the child interpreters they start.

Kept free of pytest so that a subprocess can import it as well.
"""

import os

import brevantis

INF = float("inf")

# Rows "x <= 1e9" that never bind: every node still reads them, so they slow
# each node without changing any answer. A search made to outlast a time
# limit carries this many, which puts the node limit 10 to 40 s away on this
# machine, far beyond the few seconds a test waits: without them a fast
# machine ran 100000 nodes inside a 2 s limit. A sanitized module reads
# each row about five times slower, and its child takes as much longer to
# hand the rows over, so it gets a quarter of them: its first point still
# comes well inside half a second.
LOOSE_ROWS = 5000 if os.environ.get("BREVANTIS_SANITIZED") else 20000


def build(sense, variables, constraints=(), name="p"):
    """A problem from plain data.

    variables: (type, lower, upper, objective coefficient) per variable;
    constraints: (type, rhs, {variable index: coefficient}) per constraint.
    """
    problem = brevantis.Problem(name, sense)
    for index, (var_type, lower, upper, coeff) in enumerate(variables):
        assert problem.add_variable(f"x{index}", var_type) == index
        problem.set_variable_bounds(index, lower, upper)
        problem.set_objective_coefficient(index, coeff)
    for index, (con_type, rhs, coefficients) in enumerate(constraints):
        assert problem.add_constraint(f"c{index}", con_type, rhs) == index
        for var, coeff in coefficients.items():
            problem.add_constraint_coefficient(index, var, coeff)
    return problem


def workshop():
    """Maximise 5x + 4y s.t. 6x + 4y <= 24, x + 2y <= 6, x, y non-negative integers."""
    return build(
        brevantis.MAXIMIZE,
        [(brevantis.INTEGER, 0.0, INF, 5.0), (brevantis.INTEGER, 0.0, INF, 4.0)],
        [
            (brevantis.LESS_EQUAL, 24.0, {0: 6.0, 1: 4.0}),
            (brevantis.LESS_EQUAL, 6.0, {0: 1.0, 1: 2.0}),
        ],
        name="workshop",
    )


def parity(sense):
    """2x - 2y = 1 over integers in 0..1e6: no integral point, and an endless-looking tree.

    Each relaxation puts one variable on a half; the down child is infeasible
    and the up child moves the half on by one, so the tree runs 2 nodes per
    level far past the node limit (the full tree would be millions of nodes).
    """
    return build(
        sense,
        [(brevantis.INTEGER, 0.0, 1e6, 0.0), (brevantis.INTEGER, 0.0, 1e6, 0.0)],
        [(brevantis.EQUAL, 1.0, {0: 2.0, 1: -2.0})],
        name="parity",
    )


def solve(problem, verbose=False):
    solver = brevantis.Solver()
    solver.set_verbose(verbose)
    return solver.solve(problem)

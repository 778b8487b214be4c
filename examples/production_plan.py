"""A small production plan: how many tables and chairs a workshop should make.

Tables earn 5 and chairs 4. A table takes 6 hours of carpentry and a chair
4, with 24 hours available; a table takes 1 hour of finishing and a chair 2,
with 6 hours available. Only whole pieces can be sold.

Run with the search's trace: python examples/production_plan.py
Run quietly:                 python examples/production_plan.py --quiet
"""

import sys

import brevantis


def build_problem() -> brevantis.Problem:
    problem = brevantis.Problem("workshop", brevantis.MAXIMIZE)
    tables = problem.add_variable("tables", brevantis.INTEGER)
    chairs = problem.add_variable("chairs", brevantis.INTEGER)
    for var in (tables, chairs):
        problem.set_variable_bounds(var, 0.0, float("inf"))
    problem.set_objective_coefficient(tables, 5.0)
    problem.set_objective_coefficient(chairs, 4.0)

    carpentry = problem.add_constraint("carpentry", brevantis.LESS_EQUAL, 24.0)
    problem.add_constraint_coefficient(carpentry, tables, 6.0)
    problem.add_constraint_coefficient(carpentry, chairs, 4.0)

    finishing = problem.add_constraint("finishing", brevantis.LESS_EQUAL, 6.0)
    problem.add_constraint_coefficient(finishing, tables, 1.0)
    problem.add_constraint_coefficient(finishing, chairs, 2.0)
    return problem


def main(argv: list[str]) -> int:
    solver = brevantis.Solver()
    solver.set_verbose("--quiet" not in argv)
    solution = solver.solve(build_problem())

    tables, chairs = solution.get_values()
    print()
    print(f"status:    {solution.get_status().name}")
    print(f"objective: {solution.get_objective_value():g}")
    print(f"make {tables:g} tables and {chairs:g} chairs")
    return 0 if solution.get_status() == brevantis.OPTIMAL else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

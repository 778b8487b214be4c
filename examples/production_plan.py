"""A small production plan: how many tables and chairs a workshop should make,
and how much overtime to book for them.

Tables earn 5 and chairs 4. A table takes 5 hours of carpentry and a chair 3;
the carpenters have 24 regular hours and can work up to 8 hours of overtime,
booked by the hour or part of one, at 1.5 per hour. Finishing takes 1 hour
per table and 3 per chair, with 10 hours available. Only whole pieces can be
sold, so tables and chairs are integers and overtime is continuous.

Run with the search's trace: python examples/production_plan.py
Run quietly:                 python examples/production_plan.py --quiet
"""

import sys

import brevantis


def build_problem() -> brevantis.Problem:
    problem = brevantis.Problem("workshop", brevantis.MAXIMIZE)
    tables = problem.add_variable("tables", brevantis.INTEGER)
    chairs = problem.add_variable("chairs", brevantis.INTEGER)
    overtime = problem.add_variable("overtime", brevantis.CONTINUOUS)
    problem.set_variable_bounds(tables, 0.0, float("inf"))
    problem.set_variable_bounds(chairs, 0.0, float("inf"))
    problem.set_variable_bounds(overtime, 0.0, 8.0)
    problem.set_objective_coefficient(tables, 5.0)
    problem.set_objective_coefficient(chairs, 4.0)
    problem.set_objective_coefficient(overtime, -1.5)

    # 5 tables + 3 chairs <= 24 + overtime, with the variables on the left.
    carpentry = problem.add_constraint("carpentry", brevantis.LESS_EQUAL, 24.0)
    problem.add_constraint_coefficient(carpentry, tables, 5.0)
    problem.add_constraint_coefficient(carpentry, chairs, 3.0)
    problem.add_constraint_coefficient(carpentry, overtime, -1.0)

    finishing = problem.add_constraint("finishing", brevantis.LESS_EQUAL, 10.0)
    problem.add_constraint_coefficient(finishing, tables, 1.0)
    problem.add_constraint_coefficient(finishing, chairs, 3.0)
    return problem


def main(argv: list[str]) -> int:
    verbose = "--quiet" not in argv
    solver = brevantis.Solver()
    solver.set_verbose(verbose)
    solution = solver.solve(build_problem())

    tables, chairs, overtime = solution.get_values()
    if verbose:
        print()  # after the trace
    print(f"status:    {solution.get_status().name}")
    print(f"profit:    {solution.get_objective_value():g}")
    print(f"make {tables:g} tables and {chairs:g} chairs, book {overtime:g} hours of overtime")
    return 0 if solution.get_status() == brevantis.OPTIMAL else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

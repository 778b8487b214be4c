"""An assignment with binary variables: three engineers, four projects.

Each engineer takes exactly one project and each project gets at most one
engineer; the skill scores say how well each engineer fits each project, and
the plan maximises their sum. x[e, p] is a BINARY variable that is 1 when
engineer e works on project p.

A model this small can also be checked by trying all 24 assignments, and the
example does so: on assignment models the search's relaxation is at its
weakest (see "Limits of the relaxation" in the docs), so a check like this
is worth its few lines wherever a model is small enough for one.

Run: python examples/assignment.py
"""

import itertools
import sys

import brevantis

ENGINEERS = ["Ana", "Ben", "Cai"]
PROJECTS = ["api", "ui", "data", "infra"]
# SCORES[e][p]: how well engineer e fits project p, 1 to 9.
SCORES = [
    [7.0, 4.0, 1.0, 3.0],
    [5.0, 8.0, 8.0, 2.0],
    [5.0, 9.0, 6.0, 7.0],
]


def assign(scores: list[list[float]]) -> tuple[brevantis.SolutionStatus, float, list[int]]:
    """Returns the status, the total score and the project of each engineer."""
    problem = brevantis.Problem("assignment", brevantis.MAXIMIZE)
    engineers, projects = len(scores), len(scores[0])
    x = {}
    for e in range(engineers):
        for p in range(projects):
            x[e, p] = problem.add_variable(f"x_{e}_{p}", brevantis.BINARY)
            problem.set_variable_bounds(x[e, p], 0.0, 1.0)
            problem.set_objective_coefficient(x[e, p], scores[e][p])
    for e in range(engineers):
        one_project = problem.add_constraint(f"engineer_{e}", brevantis.EQUAL, 1.0)
        for p in range(projects):
            problem.add_constraint_coefficient(one_project, x[e, p], 1.0)
    for p in range(projects):
        at_most_one = problem.add_constraint(f"project_{p}", brevantis.LESS_EQUAL, 1.0)
        for e in range(engineers):
            problem.add_constraint_coefficient(at_most_one, x[e, p], 1.0)

    solution = brevantis.Solver().solve(problem)
    values = solution.get_values()
    project_of = [
        max(range(projects), key=lambda p: values[x[e, p]]) for e in range(engineers)
    ]
    return solution.get_status(), solution.get_objective_value(), project_of


def best_by_enumeration(scores: list[list[float]]) -> float:
    engineers, projects = len(scores), len(scores[0])
    return max(
        sum(scores[e][p] for e, p in enumerate(choice))
        for choice in itertools.permutations(range(projects), engineers)
    )


def main() -> int:
    status, total, project_of = assign(SCORES)
    print(f"status: {status.name}")
    for engineer, project in zip(ENGINEERS, project_of):
        print(f"  {engineer} -> {PROJECTS[project]}")
    best = best_by_enumeration(SCORES)
    print(f"total score: {total:g} (best of all assignments: {best:g})")
    return 0 if status == brevantis.OPTIMAL and total == best else 1


if __name__ == "__main__":
    sys.exit(main())

"""A knapsack: which features fit into a 15-day release.

Each feature has a value to users and an estimate in days; the release has
15 days. A feature is either in or out, so each is a BINARY variable, and the
days of the chosen features must fit: one LESS_EQUAL constraint.

Run: python examples/knapsack.py
"""

import sys

import brevantis

DAYS_AVAILABLE = 15.0
# name: (value, days)
FEATURES: dict[str, tuple[float, float]] = {
    "search": (11.0, 8.0),
    "export": (4.0, 9.0),
    "billing": (12.0, 9.0),
    "dark mode": (5.0, 3.0),
    "single sign-on": (15.0, 9.0),
    "audit log": (15.0, 6.0),
    "mobile layout": (6.0, 9.0),
}


def build_problem(
    features: dict[str, tuple[float, float]] = FEATURES, days_available: float = DAYS_AVAILABLE
) -> brevantis.Problem:
    """One BINARY variable per feature, in the order of `features`."""
    problem = brevantis.Problem("release", brevantis.MAXIMIZE)
    days = problem.add_constraint("days", brevantis.LESS_EQUAL, days_available)
    for name, (value, estimate) in features.items():
        # BINARY variables are solved within 0..1; the bounds say so explicitly.
        var = problem.add_variable(name, brevantis.BINARY)
        problem.set_variable_bounds(var, 0.0, 1.0)
        problem.set_objective_coefficient(var, value)
        problem.add_constraint_coefficient(days, var, estimate)
    return problem


def choose_features(
    features: dict[str, tuple[float, float]], days_available: float
) -> tuple[brevantis.SolutionStatus, float, list[str]]:
    """Returns the status, the total value and the chosen features' names."""
    solution = brevantis.Solver().solve(build_problem(features, days_available))
    # Values are unrounded: an integral value may be off by up to 1e-6.
    chosen = [name for name, x in zip(features, solution.get_values()) if round(x) == 1]
    return solution.get_status(), solution.get_objective_value(), chosen


def main() -> int:
    status, value, chosen = choose_features(FEATURES, DAYS_AVAILABLE)
    days = sum(FEATURES[name][1] for name in chosen)
    print(f"status: {status.name}")
    print(f"chosen: {', '.join(chosen)}")
    print(f"value:  {value:g} in {days:g} of {DAYS_AVAILABLE:g} days")
    return 0 if status == brevantis.OPTIMAL else 1


if __name__ == "__main__":
    sys.exit(main())

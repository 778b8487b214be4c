"""Small models as plain arrays, for the adapters of scipy, CVXPY and Pyomo alike.

Each layer builds its own form of the same model from these, so that every
layer is tested on binary, integer and continuous variables, equalities, an
infeasible model and a search that runs until a limit stops it.
"""

import math
from dataclasses import dataclass

from sample_problems import LOOSE_ROWS

INF = math.inf


@dataclass
class ArrayModel:
    """Minimize (or maximize) c @ x, lo <= A @ x <= up, lb <= x <= ub; kinds C, I or B."""

    name: str
    c: list[float]
    A: list[list[float]]  # or a scipy sparse array
    lo: list[float]
    up: list[float]
    lb: list[float]
    ub: list[float]
    kinds: str
    maximize: bool = False
    has_point: bool = True

    def holds(self, x, tolerance=1e-6):
        """Whether x satisfies the model, its integers exactly integral."""
        if len(x) != len(self.c):
            return False
        for value, low, high, kind in zip(x, self.lb, self.ub, self.kinds):
            if not low - tolerance <= value <= high + tolerance:
                return False
            if kind != "C" and value != round(value):
                return False
        for row, low, high in zip(self.A, self.lo, self.up):
            activity = sum(a * v for a, v in zip(row, x))
            if not low - tolerance <= activity <= high + tolerance:
                return False
        return True


# The README's workshop: brevantis answers 18 at (2, 2) where (4, 0) earns 20.
WORKSHOP = ArrayModel("workshop", [5, 4], [[6, 4], [1, 2]], [-INF, -INF], [24, 6], [0, 0], [10, 10], "II",
                      maximize=True)
# A binary, an integer and a continuous variable, an equality and a ranged row.
MIXED = ArrayModel("mixed", [-3, -2, -1], [[1, 1, 1], [-2, 1, 0]], [6, -1], [6, 2], [0, 0, 0], [1, 5, 2.5],
                   "BIC")
INFEASIBLE = ArrayModel("infeasible", [1, 1], [[1, 1], [1, 1]], [3, -INF], [INF, 2], [0, 0], [5, 5], "II",
                        has_point=False)
MODELS = [WORKSHOP, MIXED, INFEASIBLE]


def endless(n=100):
    """A search that runs until a limit stops it, with a point early on (see
    test_tools_cli.endless): n integers in 0..10, maximize their sum with
    twice the sum at most 10n + 1, and loose rows that slow each node."""
    from scipy.sparse import csr_array

    count = 1 + LOOSE_ROWS
    row = [0] * n + list(range(1, count))
    column = list(range(n)) + [r % n for r in range(LOOSE_ROWS)]
    value = [2.0] * n + [1.0] * LOOSE_ROWS
    A = csr_array((value, (row, column)), shape=(count, n))
    return ArrayModel("endless", [1.0] * n, A, [-INF] * count, [10 * n + 1] + [1e9] * LOOSE_ROWS,
                      [0] * n, [10] * n, "I" * n, maximize=True)

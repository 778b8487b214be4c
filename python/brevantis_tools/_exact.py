"""An LP's bound in exact rational arithmetic, where the floating-point duals give none.

The LP's safe bound (Neumaier and Shcherbina) needs each column's reduced
cost on the side of a finite bound, or exactly zero. A column free on both
sides, as modelling layers leave their variables, keeps a reduced cost of
rounding noise, and no floating-point dual can make it exactly zero; on a
degenerate vertex of rounded data the LP's final basis may even be dual
feasible only up to rounding. Every double is a rational, though:

1. the duals that make the final basis' reduced costs exactly zero solve a
   square system in the rationals, and where their signs hold they bound
   the optimum exactly (:func:`exact_bound` tries this first);
2. else a primal simplex in rational arithmetic, started from that basis,
   reaches a basis that is exactly optimal in a few pivots, whose objective
   is the exact optimum.

Python's integers are exact at any size, so each system is solved
fraction-free (Bareiss) over the model's doubles scaled to integers; no
library is needed for it. It is a last resort for small models: the
integers grow with the basis, and the cost with its cube.
"""

from __future__ import annotations

import math
from collections.abc import Sequence
from fractions import Fraction

# The largest basis (rows) solved exactly.
LARGEST_BASIS = 60
# The largest basis the rational simplex pivots on, and its pivots at most
# per variable.
LARGEST_SIMPLEX = 40
PIVOTS_PER_VARIABLE = 10

# A bound of this magnitude or more is no bound, as the LP reads it.
INFINITE_BOUND = 1e20

BASIC, AT_LOWER, AT_UPPER, FREE = 0, 1, 2, 3

ZERO = Fraction(0)


def _solve_exactly(matrix: list[list[Fraction]], rhs: list[Fraction]) -> list[Fraction] | None:
    """x with matrix x = rhs, exactly; None when the matrix is singular."""
    k = len(rhs)
    # Rows to integers: each row times the least common multiple of its denominators.
    rows: list[list[int]] = []
    for row, b in zip(matrix, rhs):
        scale = 1
        for value in (*row, b):
            scale = math.lcm(scale, value.denominator)
        rows.append([int(value * scale) for value in (*row, b)])
    previous = 1
    for col in range(k):
        pivot = next((r for r in range(col, k) if rows[r][col] != 0), None)
        if pivot is None:
            return None
        rows[col], rows[pivot] = rows[pivot], rows[col]
        p = rows[col][col]
        for r in range(col + 1, k):
            factor = rows[r][col]
            rows[r] = [(p * a - factor * b) // previous for a, b in zip(rows[r], rows[col])]
            rows[r][col] = 0
        previous = p
    x = [ZERO] * k
    for r in range(k - 1, -1, -1):
        total = Fraction(rows[r][k]) - sum((rows[r][c] * x[c] for c in range(r + 1, k)), ZERO)
        x[r] = total / rows[r][r]
    return x


def _bound(value: float) -> Fraction | None:
    """A bound as a rational; None for no bound."""
    return Fraction(value) if abs(value) < INFINITE_BOUND else None


def _rounded_down(value: Fraction) -> float:
    nearest = float(value)
    return nearest if Fraction(nearest) <= value else math.nextafter(nearest, -math.inf)


class _Lp:
    """min cost . x + offset subject to A x - s = 0, the columns x and the
    rows' activities s within their bounds: variables 0..n-1 the columns,
    n..n+m-1 the rows' activities, each column of [A -I] sparse."""

    def __init__(
        self, cost: Sequence[float], col_lower: Sequence[float], col_upper: Sequence[float],
        row_lower: Sequence[float], row_upper: Sequence[float],
        rows: Sequence[int], cols: Sequence[int], values: Sequence[float], offset: float,
    ) -> None:  # fmt: skip
        self.n, self.m = len(cost), len(row_lower)
        entries: dict[tuple[int, int], float] = {}
        for i, j, a in zip(rows, cols, values):
            entries[(i, j)] = a  # a later entry wins, as in the LP
        self.column: list[list[tuple[int, Fraction]]] = [[] for _ in range(self.n)]
        for (i, j), a in sorted(entries.items()):
            if a != 0.0:
                self.column[j].append((i, Fraction(a)))
        self.column += [[(i, Fraction(-1))] for i in range(self.m)]
        self.cost = [Fraction(c) for c in cost] + [ZERO] * self.m
        self.lower = [_bound(v) for v in (*col_lower, *row_lower)]
        self.upper = [_bound(v) for v in (*col_upper, *row_upper)]
        self.offset = Fraction(offset)

    def basis_matrix(self, basic: list[int]) -> list[list[Fraction]]:
        """B, row by row."""
        matrix = [[ZERO] * self.m for _ in range(self.m)]
        for k, j in enumerate(basic):
            for i, a in self.column[j]:
                matrix[i][k] = a
        return matrix

    def duals(self, basic: list[int], cost: list[Fraction]) -> list[Fraction] | None:
        """y with B^T y = cost of the basic variables."""
        matrix = self.basis_matrix(basic)
        transposed = [list(column) for column in zip(*matrix)]
        return _solve_exactly(transposed, [cost[j] for j in basic])

    def reduced(self, j: int, cost: list[Fraction], y: list[Fraction]) -> Fraction:
        return cost[j] - sum((a * y[i] for i, a in self.column[j]), ZERO)

    def dual_bound(self, basic: list[int]) -> Fraction | None:
        """The bound that the duals of ``basic`` give exactly; None where a
        sign picks an infinite side or the basis is singular."""
        y = self.duals(basic, self.cost)
        if y is None:
            return None
        in_basis = set(basic)
        total = self.offset
        for j in range(self.n + self.m):
            if j in in_basis:
                continue
            d = self.reduced(j, self.cost, y)
            if d == 0:
                continue
            side = self.lower[j] if d > 0 else self.upper[j]
            if side is None:
                return None
            total += d * side
        return total

    def optimum(self, basic: list[int], at_upper: set[int]) -> Fraction | None:
        """The exact optimum by a primal simplex from ``basic`` (the other
        variables at their lower bounds, or their upper ones where named or
        where only that is finite, or at 0 where free): a first phase that
        lowers the sum of infeasibilities without letting a feasible basic
        variable leave its bounds, then the objective; Bland's rule, so it
        never cycles. None when infeasible, unbounded, singular, or past
        its pivots."""
        value = [ZERO] * (self.n + self.m)
        basic = list(basic)
        for j in range(self.n + self.m):
            if j not in basic:
                value[j] = self._resting(j, j in at_upper)
        for _ in range(PIVOTS_PER_VARIABLE * (self.n + self.m)):
            matrix = self.basis_matrix(basic)
            rhs = [ZERO] * self.m
            for j in range(self.n + self.m):
                if j not in basic and value[j] != 0:
                    for i, a in self.column[j]:
                        rhs[i] -= a * value[j]
            placed = _solve_exactly(matrix, rhs)
            if placed is None:
                return None
            for k, j in enumerate(basic):
                value[j] = placed[k]
            below = {j for j in basic if self.lower[j] is not None and value[j] < self.lower[j]}
            above = {j for j in basic if self.upper[j] is not None and value[j] > self.upper[j]}
            feasible = not below and not above
            if feasible:
                cost = self.cost
            else:
                cost = [ZERO] * (self.n + self.m)
                for j in below:
                    cost[j] = Fraction(-1)
                for j in above:
                    cost[j] = Fraction(1)
            y = self.duals(basic, cost)
            if y is None:
                return None
            entering = direction = None
            for j in range(self.n + self.m):
                if j in basic:
                    continue
                d = self.reduced(j, cost, y)
                if d < 0 and (self.upper[j] is None or value[j] < self.upper[j]):
                    entering, direction = j, 1
                    break
                if d > 0 and (self.lower[j] is None or value[j] > self.lower[j]):
                    entering, direction = j, -1
                    break
            if entering is None:
                if not feasible:
                    return None  # infeasible
                return self.offset + sum((self.cost[j] * value[j] for j in range(self.n)), ZERO)
            alpha = _solve_exactly(matrix, self._dense(entering))
            if alpha is None:
                return None
            step, leaving, rests_at = self._ratio(basic, value, entering, direction, alpha)
            if step is None:
                return None  # unbounded along the entering variable
            value[entering] += direction * step
            for k, j in enumerate(basic):
                value[j] -= direction * step * alpha[k]
            if leaving is not None:
                value[leaving] = rests_at
                basic[basic.index(leaving)] = entering
        return None

    def _resting(self, j: int, at_upper: bool) -> Fraction:
        lower, upper = self.lower[j], self.upper[j]
        if at_upper and upper is not None:
            return upper
        if lower is not None:
            return lower
        return upper if upper is not None else ZERO

    def _dense(self, j: int) -> list[Fraction]:
        column = [ZERO] * self.m
        for i, a in self.column[j]:
            column[i] = a
        return column

    def _ratio(
        self, basic: list[int], value: list[Fraction], entering: int, direction: int, alpha: list[Fraction],
    ) -> tuple[Fraction | None, int | None, Fraction]:  # fmt: skip
        """How far the entering variable moves, which basic variable leaves
        (None: the entering one flips to its other bound) and where it
        rests. A feasible basic variable stops at its bound; an infeasible
        one stops where it becomes feasible, at its nearer bound."""
        lower, upper = self.lower[entering], self.upper[entering]
        best = upper - lower if lower is not None and upper is not None else None
        leaving, rests_at = None, ZERO
        for k, j in enumerate(basic):
            rate = -direction * alpha[k]
            if rate == 0:
                continue
            lo, up, v = self.lower[j], self.upper[j], value[j]
            if rate < 0:
                target = lo if lo is not None and v >= lo else up if up is not None and v > up else None
            else:
                target = up if up is not None and v <= up else lo if lo is not None and v < lo else None
            if target is None:
                continue
            step = (target - v) / rate
            if best is None or step < best or (step == best and leaving is not None and j < leaving):
                best, leaving, rests_at = step, j, target
        return best, leaving, rests_at


Arrays = tuple[
    Sequence[float], Sequence[float], Sequence[float], Sequence[float], Sequence[float],
    Sequence[int], Sequence[int], Sequence[float], float,
]
"""An LP as :func:`exact_bound` takes it: cost, column bounds, row bounds,
A as triplets (rows, columns, values; a later one for the same entry
replacing the earlier) and the objective's constant."""


def exact_optimum(lp: Arrays, basis: tuple[Sequence[int], Sequence[int]]) -> float | None:
    """The exact optimum of ``min cost . x + offset`` subject to ``row_lower
    <= A x <= row_upper`` and the column bounds, rounded down, as a rational
    simplex reaches it from ``basis`` (the LP's column and row statuses);
    None when the LP is infeasible or unbounded, the basis singular, or the
    model too large."""
    exact = _Lp(*lp)
    statuses = [*basis[0], *basis[1]]
    if exact.m > LARGEST_SIMPLEX:
        return None
    return _optimum(exact, statuses)


def exact_bound(lp: Arrays, basis: tuple[Sequence[int], Sequence[int]]) -> float | None:
    """A lower bound on the LP's optimum (see :data:`Arrays`), rounded down
    from an exact one: the duals of ``basis`` (the LP's column and row
    statuses) computed exactly, or failing those, :func:`exact_optimum`
    from that basis. None where neither gives one, or the model is too
    large."""
    exact = _Lp(*lp)
    statuses = [*basis[0], *basis[1]]
    basic = [j for j, status in enumerate(statuses) if status == BASIC]
    if exact.m > LARGEST_BASIS or len(basic) != exact.m:
        return None
    bound = exact.dual_bound(basic)
    if bound is not None:
        return _rounded_down(bound)
    return _optimum(exact, statuses) if exact.m <= LARGEST_SIMPLEX else None


def _optimum(exact: _Lp, statuses: list[int]) -> float | None:
    basic = [j for j, status in enumerate(statuses) if status == BASIC]
    if len(basic) != exact.m:
        return None
    optimum = exact.optimum(basic, {j for j, status in enumerate(statuses) if status == AT_UPPER})
    return None if optimum is None else _rounded_down(optimum)

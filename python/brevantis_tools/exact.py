"""An LP's bound from its final basis, in exact rational arithmetic.

The LP's safe bound (Neumaier and Shcherbina) needs each column's reduced
cost on the side of a finite bound, or exactly zero. A column free on both
sides, as modelling layers leave their variables, keeps a reduced cost of
rounding noise, and no floating-point dual can make it exactly zero. Every
double is a rational, though: the duals that make the basic columns'
reduced costs exactly zero solve a square system in the rationals, and
the bound they give is exact. Python's integers are exact at any size, so
the system is solved fraction-free (Bareiss) over the model's doubles,
each scaled to an integer; no library is needed for it.

It is a last resort, for a basis whose floating-point duals left no
bound, and only for small bases: the integers grow with the basis.
"""

from __future__ import annotations

import math
from collections.abc import Sequence
from fractions import Fraction

# The largest basis (its structural columns) solved exactly: the
# fraction-free elimination's integers grow with it, and its cost as
# their cube.
LARGEST_BASIS = 60

# A bound of this magnitude or more is no bound, as the LP reads it.
INFINITE_BOUND = 1e20

BASIC = 0


def _finite(value: float) -> bool:
    return abs(value) < INFINITE_BOUND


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
    x = [Fraction(0)] * k
    for r in range(k - 1, -1, -1):
        total = Fraction(rows[r][k]) - sum((rows[r][c] * x[c] for c in range(r + 1, k)), Fraction(0))
        x[r] = total / rows[r][r]
    return x


def basis_bound(
    cost: Sequence[float], col_lower: Sequence[float], col_upper: Sequence[float],
    row_lower: Sequence[float], row_upper: Sequence[float],
    rows: Sequence[int], cols: Sequence[int], values: Sequence[float],
    offset: float, basis: tuple[Sequence[int], Sequence[int]],
) -> float | None:
    """A lower bound on ``min cost . x + offset`` subject to ``row_lower <=
    A x <= row_upper`` and the column bounds, from the duals of ``basis``
    (the LP's column and row statuses) computed exactly; None where those
    duals give none (a sign that picks an infinite side, a singular or too
    large basis). A is given as triplets, a later one for the same entry
    replacing the earlier."""
    col_status, row_status = basis
    n, m = len(cost), len(row_lower)
    entries: dict[tuple[int, int], float] = {}
    for i, j, a in zip(rows, cols, values):
        entries[(i, j)] = a
    basic_cols = [j for j in range(n) if col_status[j] == BASIC]
    duals_rows = [i for i in range(m) if row_status[i] != BASIC]  # a basic row's dual is 0
    if len(basic_cols) != len(duals_rows) or len(basic_cols) > LARGEST_BASIS:
        return None
    position = {i: at for at, i in enumerate(duals_rows)}
    by_col: list[list[tuple[int, Fraction]]] = [[] for _ in range(n)]
    for (i, j), a in entries.items():
        if a != 0.0:
            by_col[j].append((i, Fraction(a)))
    # B^T y = c_B over the rows whose duals are free to be non-zero.
    matrix = [[Fraction(0)] * len(duals_rows) for _ in basic_cols]
    for r, j in enumerate(basic_cols):
        for i, a in by_col[j]:
            if i in position:
                matrix[r][position[i]] = a
    y = [Fraction(0)] * m
    if basic_cols:
        solved = _solve_exactly(matrix, [Fraction(cost[j]) for j in basic_cols])
        if solved is None:
            return None
        for i, value in zip(duals_rows, solved):
            y[i] = value
    bound = Fraction(offset)
    for i in range(m):
        if y[i] == 0:
            continue
        side = row_lower[i] if y[i] > 0 else row_upper[i]
        if not _finite(side):
            return None
        bound += y[i] * Fraction(side)
    for j in range(n):
        reduced = Fraction(cost[j]) - sum((a * y[i] for i, a in by_col[j]), Fraction(0))
        if reduced == 0:
            continue
        side = col_lower[j] if reduced > 0 else col_upper[j]
        if not _finite(side):
            return None
        bound += reduced * Fraction(side)
    nearest = float(bound)
    return nearest if Fraction(nearest) <= bound else math.nextafter(nearest, -math.inf)

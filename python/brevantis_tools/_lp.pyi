"""The exact LP solver of brevantis (a bounded dual simplex)."""

from collections.abc import Callable
from typing import Any

BASIC: int
AT_LOWER: int
AT_UPPER: int
FREE: int

class Solver:
    def __init__(
        self,
        num_cols: int,
        num_rows: int,
        cost: list[float],
        col_lower: list[float],
        col_upper: list[float],
        row_lower: list[float],
        row_upper: list[float],
        rows: list[int],
        cols: list[int],
        values: list[float],
        objective_offset: float = 0.0,
        log: Callable[[str], None] | None = None,
    ) -> None: ...
    def solve(self, iteration_limit: int = -1, time_limit: float = ...) -> str: ...
    def set_col_bounds(self, col: int, lower: float, upper: float) -> None: ...
    def set_row_bounds(self, row: int, lower: float, upper: float) -> None: ...
    def basis(self) -> tuple[list[int], list[int]]: ...
    def set_basis(self, cols: list[int], rows: list[int]) -> None: ...
    @property
    def status(self) -> str: ...
    @property
    def objective(self) -> float: ...
    @property
    def col_values(self) -> list[float]: ...
    @property
    def row_activities(self) -> list[float]: ...
    @property
    def row_duals(self) -> list[float]: ...
    @property
    def reduced_costs(self) -> list[float]: ...
    @property
    def farkas(self) -> list[float]: ...
    @property
    def ray(self) -> list[float]: ...
    @property
    def safe_bound(self) -> float: ...
    @property
    def iterations(self) -> int: ...

class Tree:
    """A branch-and-bound over the LP: minimise cost . x with the columns
    marked in ``integer`` integral."""

    def __init__(
        self,
        num_cols: int,
        num_rows: int,
        cost: list[float],
        col_lower: list[float],
        col_upper: list[float],
        row_lower: list[float],
        row_upper: list[float],
        rows: list[int],
        cols: list[int],
        values: list[float],
        integer: list[bool],
        objective_offset: float = 0.0,
        relative_gap: float = 1e-06,
        absolute_gap: float = 1e-09,
        log: Callable[[str], None] | None = None,
        log_seconds: float = 1.0,
        on_improvement: Callable[[list[float], float, float], None] | None = None,
        heuristics: bool = True,
    ) -> None: ...
    def add_incumbent(self, values: list[float]) -> bool: ...
    def solve(self, node_limit: int = -1, time_limit: float = ..., memory_limit: int = 0) -> dict[str, Any]: ...
    def stop(self) -> None: ...

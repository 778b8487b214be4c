"""A model as plain data, handed to the module in a fixed order.

The relaxation's answer depends on the order of variables and rows, so a
:class:`Model` keeps both in the order they were added and
:meth:`Model.to_problem` hands them over in exactly that order: each
variable in turn, then each row with its coefficients in the order given.

A model is plain data (strings, floats, lists), so it can be written as
JSON and passed to a child process (:mod:`brevantis_tools.solve`), which a
module ``Problem`` cannot.
"""

from __future__ import annotations

import math
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, Any, Literal

if TYPE_CHECKING:
    import brevantis

Kind = Literal["CONTINUOUS", "INTEGER", "BINARY"]
"""A variable's type, by the name of a ``brevantis.VariableType`` member."""
Sense = Literal["MINIMIZE", "MAXIMIZE"]
"""The objective's sense, by the name of a ``brevantis.ObjectiveType``
member."""
RowSense = Literal["LESS_EQUAL", "GREATER_EQUAL", "EQUAL"]
"""A row's sense, by the name of a ``brevantis.ConstraintType`` member."""

KINDS: tuple[Kind, ...] = ("CONTINUOUS", "INTEGER", "BINARY")
"""Every :data:`Kind`, in the module's order."""
SENSES: tuple[Sense, ...] = ("MINIMIZE", "MAXIMIZE")
"""Every :data:`Sense`, in the module's order."""
ROW_SENSES: tuple[RowSense, ...] = ("LESS_EQUAL", "GREATER_EQUAL", "EQUAL")
"""Every :data:`RowSense`, in the module's order."""


@dataclass
class Variable:
    """One variable. ``kind`` names a member of ``brevantis.VariableType``."""

    name: str
    kind: Kind = "CONTINUOUS"
    lower: float = -math.inf
    upper: float = math.inf
    objective: float = 0.0


@dataclass
class Row:
    """One linear constraint: the sum of coefficient times variable, ``sense``, ``rhs``.

    ``coefficients`` holds (variable index, coefficient) pairs in the order
    they are handed over; a later pair for the same variable wins, as in the
    module.
    """

    name: str
    sense: RowSense
    rhs: float
    coefficients: list[tuple[int, float]] = field(default_factory=list)


@dataclass
class Model:
    """A mixed-integer linear program, in the order it was built.

    ``objective_constant`` is added to the objective the module reports; the
    module itself has no constant term.

    ``file_rows`` is how many rows the file a model was read from lists (N
    rows aside), which ``rows`` need not be: a ranged row is handed over as
    two, a free row not at all. It is None for a model built otherwise, and
    no part of a model's equality.
    """

    name: str = ""
    sense: Sense = "MINIMIZE"
    variables: list[Variable] = field(default_factory=list)
    rows: list[Row] = field(default_factory=list)
    objective_constant: float = 0.0
    file_rows: int | None = field(default=None, compare=False)

    def add_variable(
        self,
        name: str,
        kind: Kind = "CONTINUOUS",
        lower: float = -math.inf,
        upper: float = math.inf,
        objective: float = 0.0,
    ) -> int:
        """Appends a variable and returns its index."""
        self.variables.append(Variable(name, kind, lower, upper, objective))
        return len(self.variables) - 1

    def add_row(
        self,
        name: str,
        sense: RowSense,
        rhs: float,
        coefficients: list[tuple[int, float]] | None = None,
    ) -> int:
        """Appends a row and returns its index."""
        self.rows.append(Row(name, sense, rhs, list(coefficients or [])))
        return len(self.rows) - 1

    def to_problem(self, *, relax: bool = False) -> brevantis.Problem:
        """The model as a module ``Problem``: variables, then rows, in order.

        With ``relax`` every variable is handed over as continuous. A
        ``BINARY`` variable keeps the bounds the model gives it: the module
        sets none of its own. The search still keeps a ``BINARY`` variable
        within 0..1 whatever its bounds; relaxed, it is continuous, and only
        the model's bounds hold it.
        """
        import brevantis

        problem = brevantis.Problem(self.name, brevantis.ObjectiveType.__members__[self.sense])
        kinds = brevantis.VariableType.__members__
        for index, variable in enumerate(self.variables):
            kind = "CONTINUOUS" if relax else variable.kind
            problem.add_variable(variable.name, kinds[kind])
            problem.set_variable_bounds(index, variable.lower, variable.upper)
            problem.set_objective_coefficient(index, variable.objective)
        senses = brevantis.ConstraintType.__members__
        for row in self.rows:
            row_index = problem.add_constraint(row.name, senses[row.sense], row.rhs)
            for variable_index, coefficient in row.coefficients:
                problem.add_constraint_coefficient(row_index, variable_index, coefficient)
        return problem

    def objective_at(self, values: list[float]) -> float:
        """The objective, constant included, at a point (summed in index order)."""
        total = 0.0
        for variable, value in zip(self.variables, values):
            total += variable.objective * value
        return total + self.objective_constant

    def to_dict(self) -> dict[str, Any]:
        """Plain data for JSON; :meth:`from_dict` reads it back."""
        # By hand: dataclasses.asdict deep-copies every pair, and a model
        # handed to a child counts against its time limit.
        return {
            "name": self.name,
            "sense": self.sense,
            "variables": [dict(vars(variable)) for variable in self.variables],
            "rows": [
                {"name": row.name, "sense": row.sense, "rhs": row.rhs, "coefficients": list(row.coefficients)}
                for row in self.rows
            ],
            "objective_constant": self.objective_constant,
            "file_rows": self.file_rows,
        }

    @classmethod
    def from_dict(cls, data: dict[str, Any]) -> Model:
        return cls(
            name=data["name"],
            sense=data["sense"],
            variables=[Variable(**v) for v in data["variables"]],
            rows=[
                Row(r["name"], r["sense"], r["rhs"], [(int(k), float(a)) for k, a in r["coefficients"]])
                for r in data["rows"]
            ],
            objective_constant=data["objective_constant"],
            file_rows=data.get("file_rows"),  # a dict written by hand may leave it out
        )

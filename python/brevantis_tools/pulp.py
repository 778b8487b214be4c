"""A PuLP solver that runs brevantis: ``prob.solve(BREVANTIS())``.

For PuLP 3.3 (the ``brevantis[pulp]`` extra)::

    import pulp
    from brevantis_tools.pulp import BREVANTIS

    prob = pulp.LpProblem("workshop", pulp.LpMaximize)
    tables = prob.add_variable("tables", 0, 10, cat=pulp.LpInteger)
    chairs = prob.add_variable("chairs", 0, 10, cat=pulp.LpInteger)
    prob += 5 * tables + 4 * chairs
    prob += 6 * tables + 4 * chairs <= 24, "wood"
    prob += tables + 2 * chairs <= 6, "finishing"
    prob.solve(BREVANTIS())
    if prob.sol_status == pulp.LpSolutionIntegerFeasible:
        print(pulp.value(prob.objective), tables.varValue, chairs.varValue)

Reading the answer
------------------
brevantis never proves a point optimal, nor a model infeasible (its
relaxation is a repair heuristic: see the documentation's "Limits of the
relaxation"), so no answer through PuLP claims either:

==========================================  ==========================  =================================
what brevantis returned                     ``prob.status``             ``prob.sol_status``
==========================================  ==========================  =================================
a point: the search completed (OPTIMAL),    ``LpStatusUndefined`` (-3)  ``LpSolutionIntegerFeasible`` (2)
the node limit, the time limit or Ctrl-C    "Undefined"                 "Solution Found"
stopped it; or a warm start was kept
no point: the search completed              ``LpStatusNotSolved`` (0)   ``LpSolutionNoSolutionFound`` (0)
(INFEASIBLE), or a limit or Ctrl-C          "Not Solved"                "No Solution Found"
stopped it first
==========================================  ==========================  =================================

``prob.solve`` returns ``prob.status``. PuLP's own interfaces report a
point that a limit stopped as ``LpStatusOptimal`` with "Solution Found";
this one does not, since ``LpStatus[prob.status]`` would then print
"Optimal" for a point that may be far from the optimum. So:

- test ``prob.sol_status == LpSolutionIntegerFeasible`` (or
  ``prob.status == LpStatusUndefined``, the same thing here) before
  reading values: then every variable's ``varValue`` is set, and
  ``pulp.value(prob.objective)`` is the objective, constant included;
- code that waits for ``LpStatusOptimal`` never sees it from brevantis;
- ``LpStatusNotSolved`` means that no point was found: not that none
  exists. Every ``varValue`` is then None.

Values of integer variables are integral within 1e-6, not rounded
(``prob.roundSolution()`` rounds them). After a time limit or Ctrl-C the
point is the last one the trace printed: every value and the objective with
six significant digits. ``solver.result`` keeps what brevantis itself
returned (:class:`brevantis_tools.solve.Result`: its status name, ``exact``,
the nodes processed) for the last solve.

Order
-----
The repair's answer depends on the order of variables and rows, so they are
handed over in the order the model introduced them, not in the name order of
``prob.variables()``: rows in the order they were added, and variables as
first met reading the objective's terms in the order they were written, then
each row's terms, row by row; variables in neither (added with
``prob.addVariable``) come last. PuLP's own record of variables,
``prob._variables``, is sorted by name whenever ``prob.variables()`` runs,
and meets the objective's variables only then, so the order is read from
the model itself and stays the same from one solve to the next.

Options
-------
=============  ===============================================================
``msg``        True: the search's trace on standard output (file descriptor 1)
``mip``        False: every variable continuous (the relaxation)
``timeLimit``  seconds; the solve runs in a child process that is stopped at
               the limit (see :mod:`brevantis_tools.solve`)
``warmStart``  True: the variables' current values (``setInitialValue``) are a
               candidate answer, kept when they satisfy the model (every
               variable has a value, bounds hold, rows within 1e-6, integer
               variables integral within 1e-6) and brevantis has no point or
               one worse by more than 1e-6
=============  ===============================================================

Any other option that asks for something (``gapRel``, ``gapAbs``,
``threads`` other than 1, ``options=[...]``, ``keepFiles=True``, ``path``,
``logPath``, ``maxNodes``, ...) raises :class:`pulp.PulpSolverError` naming
it when the solver is made, or when it solves if the option was set on the
object since; left at None, False or empty they are accepted. Options after
``msg`` are keyword-only, since each PuLP solver orders its own.

Ctrl-C stops a solve that runs in a child process, that is one with a
``timeLimit``: the problem gets the point found so far, as in the table,
and :class:`brevantis_tools.solve.SolveInterrupted` (a
``KeyboardInterrupt``) goes on up. A solve without a time limit runs in
this process and cannot be stopped before it ends.

Importing this module registers ``BREVANTIS`` with PuLP, so that
``pulp.getSolver("BREVANTIS")``, ``pulp.listSolvers()`` and
``pulp.getSolverFromDict(solver.toDict())`` (or ``getSolverFromJson``) know
it.
"""

from __future__ import annotations

import math
from typing import Any

from ._extras import import_extra

pulp = import_extra("pulp", "pulp", "the PuLP solver")
from pulp import constants  # noqa: E402  (after the check that PuLP is there)
from pulp.apis.core import LpSolver, PulpSolverError  # noqa: E402

from . import solve as solving
from .model import Kind, Model, Row, RowSense, Variable
from .solve import Result, SolveInterrupted

__all__ = ["BREVANTIS"]

_ROW_SENSES: dict[int, RowSense] = {
    constants.LpConstraintLE: "LESS_EQUAL",
    constants.LpConstraintGE: "GREATER_EQUAL",
    constants.LpConstraintEQ: "EQUAL",
}

# A better objective than brevantis's, by more than this, makes a warm start
# the answer.
_BETTER_BY = 1e-6

# Why an option that asks for something cannot be honoured.
_REFUSED = {
    "gapRel": "the search proves no bound, so there is no gap to stop at",
    "gapAbs": "the search proves no bound, so there is no gap to stop at",
    "threads": "the search runs on one thread",
    "options": "brevantis takes no option strings",
    "maxNodes": "the node limit is 100000 and cannot be changed from Python",
    "keepFiles": "the model is handed over in memory: there are no files",
    "path": "brevantis is a module, not a program",
    "logPath": "the trace goes to standard output (msg=True)",
}


def _asks_for_something(name: str, value: Any) -> bool:
    """False for an option left at its default (None, False, empty) or one honoured anyway."""
    if value is None or value is False:
        return False
    if isinstance(value, (list, tuple, dict, str)) and not value:
        return False
    return not (name == "threads" and value == 1)


class BREVANTIS(LpSolver):  # type: ignore[misc]
    """brevantis as a PuLP solver (see the module's documentation).

    ``result`` is what brevantis returned for the last solve, None before
    the first.
    """

    name = "BREVANTIS"

    def __init__(
        self,
        mip: bool = True,
        msg: bool = True,
        *,
        timeLimit: float | None = None,
        warmStart: bool = False,
        options: list[str] | None = None,
        portfolio: bool | int = False,
        **kwargs: Any,
    ) -> None:
        super().__init__(
            mip=mip, msg=msg, options=options, timeLimit=timeLimit, warmStart=bool(warmStart), **kwargs
        )
        self.result: Result | None = None
        # Off unless asked: on small models it costs hundreds of times the
        # plain search's time (see the documentation's "Better answers").
        self.portfolio = portfolio
        self._check_options()

    def _check_options(self) -> None:
        """Refuses what cannot be honoured: when made, and again when solving,
        for options set on the object since."""
        asked = {"options": self.options, **self.optionsDict}
        for name, value in asked.items():
            if name != "warmStart" and _asks_for_something(name, value):
                reason = _REFUSED.get(name, "brevantis has no such option")
                raise PulpSolverError(f"BREVANTIS cannot honour {name}={value!r}: {reason}")
        if self.portfolio is not False and not self.mip:
            raise PulpSolverError("BREVANTIS: a portfolio solves the model, not its relaxation (mip=False)")
        limit = self.timeLimit
        if limit is not None and not (
            isinstance(limit, (int, float)) and not isinstance(limit, bool) and 0 <= limit < math.inf
        ):
            raise PulpSolverError(
                f"BREVANTIS: timeLimit must be a finite number of seconds >= 0, not {limit!r}"
            )

    @property
    def warmStart(self) -> bool:
        # Kept where PuLP's own solvers keep it, so that toDict finds it.
        return bool(self.optionsDict.get("warmStart", False))

    @warmStart.setter
    def warmStart(self, value: bool) -> None:
        self.optionsDict["warmStart"] = bool(value)

    def available(self) -> bool:
        """True when the brevantis module imports."""
        try:
            import brevantis  # noqa: F401
        except ImportError:
            return False
        return True

    def _settings(self) -> dict[str, Any]:
        """The options this solver was made with, as keyword arguments."""
        settings: dict[str, Any] = {"mip": bool(self.mip), "msg": bool(self.msg)}
        if self.timeLimit is not None:
            settings["timeLimit"] = self.timeLimit
        settings["warmStart"] = self.warmStart
        if self.portfolio is not False:
            settings["portfolio"] = self.portfolio
        return settings

    def toDict(self) -> dict[str, Any]:
        """For ``pulp.getSolverFromDict``; a time limit of 0 is kept too."""
        return {"solver": self.name, **self._settings()}

    to_dict = toDict

    def copy(self) -> BREVANTIS:
        """A new solver with the same options (PuLP's own copy drops some)."""
        return type(self)(**self._settings())

    def buildSolverModel(self, lp: pulp.LpProblem) -> tuple[Model, list[pulp.LpVariable]]:
        """The problem as a :class:`~brevantis_tools.model.Model`, with its variables in order.

        Also kept in ``lp.solverModel``, as PuLP's in-process interfaces do.
        """
        variables = variables_in_order(lp)
        model = model_of(lp, variables)
        lp.solverModel = model
        return model, variables

    def actualSolve(self, lp: pulp.LpProblem, **kwargs: Any) -> int:
        """Solves ``lp``, sets its values and status, and returns the status."""
        if kwargs:
            raise PulpSolverError(f"BREVANTIS takes no solve arguments: {', '.join(kwargs)}")
        self._check_options()
        if not self.available():
            raise PulpSolverError("BREVANTIS: Not Available (the brevantis module does not import)")
        model, variables = self.buildSolverModel(lp)
        start = start_point(model, variables, integral=bool(self.mip)) if self.warmStart else None
        try:
            result = solving.solve(
                model, verbose=bool(self.msg), relax=not self.mip, time_limit=self.timeLimit,
                portfolio=self.portfolio,
            )  # fmt: skip
        except SolveInterrupted as interrupted:
            self._answer(lp, model, variables, interrupted.result, start)
            raise
        return self._answer(lp, model, variables, result, start)

    def actualResolve(self, lp: pulp.LpProblem, **kwargs: Any) -> int:
        """Solves the problem again as it stands now: brevantis keeps nothing between solves."""
        return self.actualSolve(lp, **kwargs)

    def _answer(
        self,
        lp: pulp.LpProblem,
        model: Model,
        variables: list[pulp.LpVariable],
        result: Result,
        start: list[float] | None,
    ) -> int:
        self.result = result
        point = result.values
        if start is not None and _better(model, start, result.objective):
            point = start
        for index, variable in enumerate(variables):
            variable.varValue = None if point is None else point[index]
        if lp.dummyVar is not None:
            # PuLP puts this fixed variable in an empty objective and reads
            # the objective's value through it.
            lp.dummyVar.varValue = None if point is None else 0.0
        if point is None:
            lp.assignStatus(constants.LpStatusNotSolved, constants.LpSolutionNoSolutionFound)
        else:
            lp.assignStatus(constants.LpStatusUndefined, constants.LpSolutionIntegerFeasible)
        return int(lp.status)


def variables_in_order(lp: pulp.LpProblem) -> list[pulp.LpVariable]:
    """The problem's variables as first met: the objective's, each row's, then the rest.

    PuLP's fixed stand-in for an empty objective is left out.
    """
    met: dict[int, pulp.LpVariable] = {}
    sources = [lp.objective.keys()] if lp.objective is not None else []
    sources += [row.keys() for row in lp._constraints.values()]
    sources.append(lp._variables)
    for source in sources:
        for variable in source:
            met.setdefault(id(variable), variable)
    met.pop(id(lp.dummyVar), None)
    return list(met.values())


def model_of(lp: pulp.LpProblem, variables: list[pulp.LpVariable]) -> Model:
    """``lp`` as a :class:`~brevantis_tools.model.Model` over ``variables``, in that order."""
    objective = lp.objective if lp.objective is not None else pulp.LpAffineExpression()
    model = Model(
        name=lp.name,
        sense="MAXIMIZE" if lp.sense == constants.LpMaximize else "MINIMIZE",
        objective_constant=float(objective.constant),
    )
    for variable in variables:
        model.variables.append(_variable(variable, float(objective.get(variable, 0.0))))
    index = {id(variable): position for position, variable in enumerate(variables)}
    for name, row in lp._constraints.items():
        if row.sense not in _ROW_SENSES:
            raise PulpSolverError(f"BREVANTIS: row {name} has an unknown sense {row.sense!r}")
        coefficients = [(index[id(variable)], float(value)) for variable, value in row.items()]
        model.rows.append(Row(name, _ROW_SENSES[row.sense], -float(row.constant), coefficients))
    return model


def _variable(variable: pulp.LpVariable, objective: float) -> Variable:
    lower = -math.inf if variable.lowBound is None else float(variable.lowBound)
    upper = math.inf if variable.upBound is None else float(variable.upBound)
    if variable.isBinary():
        # PuLP keeps a binary as an integer with bounds 0..1; the bounds go
        # over too, so that the relaxation (mip=False) keeps them.
        return Variable(variable.name, "BINARY", max(lower, 0.0), min(upper, 1.0), objective)
    kind: Kind = "INTEGER" if variable.cat == constants.LpInteger else "CONTINUOUS"
    return Variable(variable.name, kind, lower, upper, objective)


def start_point(
    model: Model, variables: list[pulp.LpVariable], *, integral: bool
) -> list[float] | None:
    """The variables' current values when they make a point of ``model``, else None."""
    values = [variable.varValue for variable in variables]
    if any(value is None for value in values):
        return None
    point = [float(value) for value in values]
    return point if model.satisfied_by(point, integral=integral) else None


def _better(model: Model, start: list[float], objective: float | None) -> bool:
    """Whether the start's objective is finite and beats ``objective`` (None: no point)."""
    ours = model.objective_at(start)
    if not math.isfinite(ours):
        return False
    if objective is None:
        return True
    if model.sense == "MINIMIZE":
        return ours < objective - _BETTER_BY
    return ours > objective + _BETTER_BY


def _register() -> None:
    # getSolver, getSolverFromDict and getSolverFromJson look solvers up by
    # name in this list only.
    registry = pulp.apis._all_solvers
    if not any(solver.name == BREVANTIS.name for solver in registry):
        registry.append(BREVANTIS)


_register()

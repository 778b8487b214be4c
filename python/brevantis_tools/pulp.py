"""A PuLP solver that runs brevantis: ``prob.solve(BREVANTIS())``.

The same class serves PuLP 4 (what ``pip install pulp`` installs) and PuLP
3.3; the ``pulp`` extra allows either. With PuLP 4::

    import pulp
    from brevantis_tools.pulp import BREVANTIS

    prob = pulp.LpProblem("workshop", pulp.LpMaximize)
    tables = prob.add_variable("tables", 0, 10, cat=pulp.LpInteger)
    chairs = prob.add_variable("chairs", 0, 10, cat=pulp.LpInteger)
    prob += 5 * tables + 4 * chairs
    prob += 6 * tables + 4 * chairs <= 24, "wood"
    prob += tables + 2 * chairs <= 6, "finishing"
    stats = prob.solve(BREVANTIS())
    if stats.has_solution:
        print(stats.objective, tables.varValue, chairs.varValue)

With PuLP 3.3, ``prob.solve`` returns a status code: test
``prob.sol_status == pulp.LpSolutionIntegerFeasible`` instead.

Reading the answer
------------------
A solve proves its answer by default (see :mod:`brevantis_tools.solve`):
PuLP's ``Optimal``, ``Infeasible`` and ``Unbounded`` go to proven answers
only, and a point that a limit stopped is never ``Optimal``. Under PuLP 4,
``prob.solve`` returns an ``LpSolveStats``:

.. list-table::
   :header-rows: 1

   * - what happened
     - ``stats.status``
     - ``stats.has_solution``
   * - an optimum, proven within the gap
     - ``LpSolveStatus.Optimal``
     - True
   * - infeasibility proven
     - ``LpSolveStatus.Infeasible``
     - False
   * - unboundedness proven
     - ``LpSolveStatus.Unbounded``
     - False, as PuLP's HiGHS interface answers it
   * - the node limit stopped the solve
     - ``LpSolveStatus.NodeLimit``
     - True when it had found a point
   * - the time limit stopped it
     - ``LpSolveStatus.TimeLimit``
     - True when it had found a point
   * - Ctrl-C stopped it (a solve with a ``timeLimit``)
     - ``LpSolveStatus.Interrupted``
     - True when it had found a point
   * - the search alone completed (``prove=False``), or a warm start was
       kept over an unproven point
     - ``LpSolveStatus.Undefined``: nothing proven
     - True with a point

``stats.objective`` is the objective at the point, constant included, and
None without one; ``stats.best_bound`` is the solve's bound on the
optimum, in the problem's sense, or None. Test ``stats.has_solution``
before reading values: then every variable's ``varValue`` is set; without
a point every ``varValue`` is None. A proven optimum of a problem without
integer variables (or with ``mip=False``) also sets each constraint's
``pi`` (the objective's rate of change with its right-hand side) and
``slack`` (how far its activity is from the right-hand side, >= 0 when it
holds: ``rhs - activity`` for ``<=``), and each variable's ``dj``, its
reduced cost, as PuLP's HiGHS interface sets them.

Under PuLP 3.3, ``prob.solve`` returns ``prob.status``:

.. list-table::
   :header-rows: 1

   * - what happened
     - ``prob.status``
     - ``prob.sol_status``
   * - an optimum, proven
     - ``LpStatusOptimal`` (1)
     - ``LpSolutionOptimal`` (1)
   * - infeasibility proven
     - ``LpStatusInfeasible`` (-1)
     - ``LpSolutionInfeasible`` (-1)
   * - unboundedness proven
     - ``LpStatusUnbounded`` (-2)
     - ``LpSolutionUnbounded`` (-2)
   * - any other point: a limit or Ctrl-C stopped the solve after finding
       one, the search alone completed, or a warm start was kept
     - ``LpStatusUndefined`` (-3), "Undefined"
     - ``LpSolutionIntegerFeasible`` (2), "Solution Found"
   * - no point and no proof
     - ``LpStatusNotSolved`` (0), "Not Solved"
     - ``LpSolutionNoSolutionFound`` (0), "No Solution Found"

PuLP 3.3's own interfaces report a point that a limit stopped as
``LpStatusOptimal``; this one does not, since ``LpStatus[prob.status]``
would then print "Optimal" for a point that may be far from the optimum.

Values of integer variables are integral within 1e-6, not rounded
(``prob.roundSolution()`` rounds them). After a time limit or Ctrl-C the
point is the last one the trace printed, rebuilt at full precision where it
can be and reported only if it satisfies the model (see
:mod:`brevantis_tools.solve`). ``solver.result`` keeps what brevantis itself
returned (:class:`brevantis_tools.solve.Result`: its status name, ``exact``,
the nodes processed) for the last solve.

Order
-----
The repair's answer depends on the order of variables and rows, so they are
handed over in the order the model introduced them, not in the order of
``prob.variables()``: rows in the order they were added, and variables as
first met reading the objective's terms in the order they were written, then
each row's terms, row by row; variables in neither come last, in the order
they were made. The model is read once, and the same model always gets the
same answer.

The log
-------
``msg=True`` (PuLP's default) prints a short log on ``sys.stdout``: the
model's size, progress lines (a solve with a ``timeLimit`` only: one at each
new best objective, else at most one a second) and a summary of how the
search ended (see :mod:`brevantis_tools.log`). The search's node-by-node
trace is there on request: ``trace=True`` prints it on ``sys.stdout`` in
place of the log, ``trace="file.txt"`` writes it to that file.

Options
-------
- ``msg``: True prints the log;
- ``mip``: False makes every variable continuous (the relaxation);
- ``timeLimit``: seconds; the solve runs in a child process that is stopped
  at the limit (see :mod:`brevantis_tools.solve`);
- ``maxNodes``: stop once the search has processed this many nodes (the
  name PuLP's CBC solvers give it); the solve runs in a child process too;
- ``warmStart``: True makes the variables' current values
  (``setInitialValue``) a candidate answer, kept when they satisfy the model
  (every variable has a value, bounds hold, rows within 1e-6, integer
  variables integral within 1e-6) and brevantis has no point or one worse
  by more than 1e-6 relative;
- ``trace``: True or a file name, as above;
- ``portfolio``: True, a number of members or members' steps: solve
  equivalent models as well and keep the best checked point (see
  :mod:`brevantis_tools.portfolio`); not with ``mip=False``;
- ``polish``: True or False, None (the default) for on with a portfolio:
  then search small neighbourhoods of the best point for a better one (see
  :mod:`brevantis_tools.polish`); not with ``mip=False``;
- ``gapRel`` and ``gapAbs``: the relative and absolute gaps at which an
  optimum counts as proven (1e-6 and 1e-9 by default);
- ``prove``: False answers with the search alone, which proves nothing.

Every layer's options side by side are in the documentation's options
table, which comes from :data:`brevantis_tools.options.OPTIONS`.

Every option's value is checked when the solver is made: a bad one
(``timeLimit=-1``, ``maxNodes=0``, ``portfolio=2.5``, ``portfolio=0``)
raises :class:`pulp.PulpSolverError`. A ``timeLimit`` of infinity is no
limit; a number may be a numpy one.
SOS constraints are refused with :class:`pulp.PulpSolverError`: the search
would ignore them.

Any other option that asks for something (``threads`` other than 1, ``options=[...]``, ``keepFiles=True``, ``path``,
``logPath``, ...) raises :class:`pulp.PulpSolverError` naming
it when the solver is made, or when it solves if the option was set on the
object since; left at None, False or empty they are accepted. Options after
``msg`` are keyword-only, since each PuLP solver orders its own.

Ctrl-C stops a solve that runs in a child process, that is one with a
``timeLimit``, a ``maxNodes`` or a ``portfolio``: the problem gets the point found so far. Under PuLP 4 the
solve then returns with ``LpSolveStatus.Interrupted``; under PuLP 3.3,
:class:`brevantis_tools.solve.SolveInterrupted` (a ``KeyboardInterrupt``)
goes on up. A solve without either runs in this process and cannot be
stopped before it ends.

Importing this module registers ``BREVANTIS`` with PuLP, so that
``pulp.getSolver("BREVANTIS")``, ``pulp.listSolvers()`` and
``pulp.getSolverFromDict(solver.toDict())`` (or ``getSolverFromJson``) know
it. They know it only after that import: PuLP (4.3 and 3.3) has no plugin
mechanism, such as an entry point, that would find a solver installed
beside it.
"""
from __future__ import annotations

import math
from os import PathLike
from pathlib import Path
from typing import Any

from ._extras import import_extra

pulp = import_extra("pulp", "pulp", "the PuLP solver")
from pulp import constants  # noqa: E402  (after the check that PuLP is there)
from pulp.apis.core import LpSolver, PulpSolverError  # noqa: E402

from . import options
from . import solve as solving
from .clean import better, search_bounds, violation
from .errors import OptionError
from ._layers import Duals, duals_of, key
from .log import SolveLog
from .model import Kind, Model, Row, RowSense, Variable
from .solve import Result, SolveInterrupted, Status

__all__ = ["BREVANTIS"]

# PuLP 4 answers a solve with an LpSolveStats; PuLP 3.3 with a status code
# and the problem's sol_status.
_SOLVE_STATS = hasattr(constants, "LpSolveStatus")

_ROW_SENSES: dict[int, RowSense] = {
    constants.LpConstraintLE: "LESS_EQUAL",
    constants.LpConstraintGE: "GREATER_EQUAL",
    constants.LpConstraintEQ: "EQUAL",
}

# Why an option that asks for something cannot be honoured.
_REFUSED = {
    "threads": "the search runs on one thread",
    "options": "brevantis takes no option strings",
    "keepFiles": "the model is handed over in memory: there are no files",
    "path": "brevantis is a module, not a program",
    "logPath": "msg=True prints the log on standard output; trace='file.txt' writes the search's trace",
}


# Options this solver takes (PuLP keeps them among the others, in optionsDict).
_HONOURED = {"warmStart", "maxNodes", "gapRel", "gapAbs"}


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
        maxNodes: int | None = None,
        warmStart: bool = False,
        trace: bool | str | PathLike[str] = False,
        options: list[str] | None = None,
        portfolio: bool | int = False,
        polish: bool | None = None,
        prove: bool = True,
        gapRel: float | None = None,
        gapAbs: float | None = None,
        **kwargs: Any,
    ) -> None:
        super().__init__(
            mip=mip, msg=msg, options=options, timeLimit=timeLimit, warmStart=bool(warmStart),
            maxNodes=maxNodes, gapRel=gapRel, gapAbs=gapAbs, **kwargs,
        )  # fmt: skip
        self.trace = trace
        self.result: Result | None = None
        # Off unless asked, for its cost (options.PORTFOLIO_COST).
        self.portfolio = portfolio
        # None: with the portfolio, as solve() does.
        self.polish = polish
        self.prove = prove
        self._check_options()

    def _check_options(self) -> None:
        """Refuses what cannot be honoured: when made, and again when solving,
        for options set on the object since."""
        asked = {"options": self.options, **self.optionsDict}
        for name, value in asked.items():
            if name not in _HONOURED and _asks_for_something(name, value):
                reason = _REFUSED.get(name, "brevantis has no such option")
                raise PulpSolverError(f"BREVANTIS cannot honour {name}={value!r}: {reason}")
        try:
            self._solve_options()
        except OptionError as error:
            raise PulpSolverError(f"BREVANTIS: {error}") from None
        trace = self.trace
        if not (isinstance(trace, (bool, str, PathLike)) and trace != ""):
            raise PulpSolverError(f"BREVANTIS: trace must be True, False or a file name, not {trace!r}")

    def _solve_options(self) -> dict[str, Any]:
        """The options that go to :func:`brevantis_tools.solve.solve`, checked, by its names."""
        given = {"timeLimit": self.timeLimit, "maxNodes": self.maxNodes, "portfolio": self.portfolio,
                 "polish": self.polish, "prove": self.prove, "gapRel": self.optionsDict.get("gapRel"),
                 "gapAbs": self.optionsDict.get("gapAbs")}  # fmt: skip
        checked = options.translated("PuLP", given)
        options.conflicts(portfolio=checked["portfolio"], relax=not self.mip, polish=checked["polish"])
        return checked

    @property
    def maxNodes(self) -> int | None:
        # Kept where PuLP's CBC solvers keep it, so that toDict finds it.
        return self.optionsDict.get("maxNodes")

    @maxNodes.setter
    def maxNodes(self, value: int | None) -> None:
        self.optionsDict["maxNodes"] = value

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
        if self.maxNodes is not None:
            settings["maxNodes"] = self.maxNodes
        settings["warmStart"] = self.warmStart
        if self.trace is not False:
            settings["trace"] = self.trace if isinstance(self.trace, bool) else str(self.trace)
        if self.portfolio is not False:
            settings["portfolio"] = self.portfolio
        if self.polish is not None:
            settings["polish"] = self.polish
        if self.prove is not True:
            settings["prove"] = self.prove
        for gap in ("gapRel", "gapAbs"):
            if self.optionsDict.get(gap) is not None:
                settings[gap] = self.optionsDict[gap]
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
        model, variables = model_of(lp)
        lp.solverModel = model
        return model, variables

    def actualSolve(self, lp: pulp.LpProblem, **kwargs: Any) -> Any:
        """Solves ``lp`` and sets its values; returns PuLP 4's ``LpSolveStats``,
        or PuLP 3.3's status code (also set on ``lp``)."""
        if kwargs:
            raise PulpSolverError(f"BREVANTIS takes no solve arguments: {', '.join(kwargs)}")
        self._check_options()
        if not self.available():
            raise PulpSolverError("BREVANTIS: Not Available (the brevantis module does not import)")
        started = _clocks()
        model, variables = self.buildSolverModel(lp)
        start = start_point(model, variables, integral=bool(self.mip)) if self.warmStart else None
        log = SolveLog() if self.msg and self.trace is not True else None
        if log is not None:
            log.start(model, time_limit=self._solve_options()["time_limit"], relax=not self.mip)
        result, interrupted = self._search(model, log)
        answer = key(result)
        # PuLP's HiGHS interface answers an unbounded model without a point.
        point = None if result.status == Status.UNBOUNDED else result.values
        if start is not None and _better(model, start, result.objective):
            point = start
            # A better start than a proven optimum cannot be: it breaks the proof.
            answer = (answer[0], False)
            if log is not None:
                kept = model.objective_at(start)
                log.note(f"warm start kept: objective {kept:.10g}, better than the search's")
        self.result = result
        for index, variable in enumerate(variables):
            variable.varValue = None if point is None else point[index]
        if lp.dummyVar is not None:
            # PuLP puts this fixed variable in an empty objective and reads
            # the objective's value through it.
            lp.dummyVar.varValue = None if point is None else 0.0
        _set_duals(lp, model, variables, duals_of(model, result, relax=not self.mip) if point is not None else None)
        if _SOLVE_STATS:
            # Ctrl-C ends the solve, not the program: the status says so.
            status = _STATUSES[answer]
            stats = self.buildStats(lp, status, point is not None, start=started, best_bound=result.bound)
            if result.nodes is not None:
                # PuLP reads stats.nodes from the solver log it parsed; brevantis's
                # count comes from its trace.
                stats.logs = {**(stats.logs or {}), "nodes": result.nodes}
            return stats
        lp.assignStatus(*_OLD_STATUSES.get(answer, _OLD_POINT if point is not None else _OLD_NONE))
        if interrupted is not None:
            raise interrupted
        return int(lp.status)

    def _search(self, model: Model, log: SolveLog | None) -> tuple[Result, SolveInterrupted | None]:
        """Runs brevantis with the log or the trace asked for; a Ctrl-C is
        returned with the result it carries."""
        to_file = not isinstance(self.trace, bool)
        given = self._solve_options()  # infinity: no limit
        in_child = given["time_limit"] is not None or given["node_limit"] is not None
        interrupted = None
        try:
            result = solving.solve(
                model,
                relax=not self.mip,
                time_limit=given["time_limit"],
                node_limit=given["node_limit"],
                verbose=self.trace is True,
                # In this process, the kept trace is how the trace reaches
                # sys.stdout. The log does without it: writing the trace costs
                # the search some 20 times its own time (a flush a line), and
                # the module tells the nodes processed nowhere else, so a log
                # of a solve here gives no node count.
                keep_trace=to_file or (not in_child and self.trace is True),
                # A portfolio counts its members, not one search's nodes.
                progress=log.progress if log is not None and in_child and not self.portfolio else None,
                portfolio=given["portfolio"],
                polish=given["polish"] if self.mip else False,
                prove=given["prove"],
                gap_rel=given["gap_rel"],
                gap_abs=given["gap_abs"],
                on_improvement=log.improved if log is not None else None,
            )
        except SolveInterrupted as stopped:
            result, interrupted = stopped.result, stopped
        if to_file:
            Path(self.trace).write_text(result.trace or "")  # type: ignore[arg-type]
        if log is not None:
            if result.member is not None:
                log.note(f"the point comes from {result.member}")
            log.finish(result)
        return result, interrupted

    def actualResolve(self, lp: pulp.LpProblem, **kwargs: Any) -> Any:
        """Solves the problem again as it stands now: brevantis keeps nothing between solves."""
        if _SOLVE_STATS:
            return super().actualResolve(lp, **kwargs)
        return self.actualSolve(lp, **kwargs)


def _clocks() -> tuple[float, float] | None:
    """When a solve starts, for PuLP 4's stats; PuLP 3.3 keeps no time."""
    if not _SOLVE_STATS:
        return None
    from pulp.apis.core import clocks

    return clocks()


if _SOLVE_STATS:
    _S = constants.LpSolveStatus
    _STATUSES = {
        (Status.OPTIMAL, True): _S.Optimal,
        (Status.INFEASIBLE, True): _S.Infeasible,
        (Status.UNBOUNDED, True): _S.Unbounded,
        # The search alone proves nothing: PuLP's word for a solver that
        # ran but whose answer is inconclusive.
        (Status.OPTIMAL, False): _S.Undefined,
        (Status.INFEASIBLE, False): _S.Undefined,
        (Status.ITERATION_LIMIT, False): _S.NodeLimit,
        (Status.TIME_LIMIT, False): _S.TimeLimit,
        (Status.INTERRUPTED, False): _S.Interrupted,
    }
    """PuLP 4's status for each way a solve ends, by its status and whether it is proven."""
else:
    # PuLP 3.3's (status, sol_status) for a proof; any other answer is one of the two after.
    _OLD_STATUSES = {
        (Status.OPTIMAL, True): (constants.LpStatusOptimal, constants.LpSolutionOptimal),
        (Status.INFEASIBLE, True): (constants.LpStatusInfeasible, constants.LpSolutionInfeasible),
        (Status.UNBOUNDED, True): (constants.LpStatusUnbounded, constants.LpSolutionUnbounded),
    }
    _OLD_POINT = (constants.LpStatusUndefined, constants.LpSolutionIntegerFeasible)
    _OLD_NONE = (constants.LpStatusNotSolved, constants.LpSolutionNoSolutionFound)


def _set_duals(lp: pulp.LpProblem, model: Model, variables: list[pulp.LpVariable], duals: Duals | None) -> None:
    """Each row's ``pi`` and ``slack`` and each variable's ``dj``, as PuLP's
    HiGHS interface sets them, for a proven LP optimum (PuLP leaves them
    alone otherwise, as its own interfaces do)."""
    if duals is None:
        return
    for index, variable in enumerate(variables):
        variable.dj = duals.columns[index]
    for index, (_, row) in enumerate(_rows(lp)):
        spec = model.rows[index]
        activity = sum(coefficient * variables[column].varValue for column, coefficient in spec.coefficients)
        row.pi = duals.rows[index]
        row.slack = spec.rhs - activity if spec.sense == "LESS_EQUAL" else activity - spec.rhs


def _key(variable: pulp.LpVariable) -> int:
    # PuLP 4 makes a new wrapper at each access and numbers variables in its
    # model; PuLP 3.3 keeps one object per variable.
    return variable.id if _SOLVE_STATS else id(variable)


def _rows(lp: pulp.LpProblem) -> list[tuple[str, Any]]:
    """(name, row) of each row, in the order added."""
    if _SOLVE_STATS:
        return [(row.name, row) for row in lp.constraints()]
    # PuLP 3.3.0 keeps its rows in the dict ``constraints``; 3.3.1 moved it
    # to ``_constraints`` behind a mapping that warns.
    rows = getattr(lp, "_constraints", None)
    return list((lp.constraints if rows is None else rows).items())


def _made(lp: pulp.LpProblem) -> list[pulp.LpVariable]:
    """The problem's variables in the order they were made or added."""
    # PuLP 3.3's variables() sorts its own list by name; _variables is that list.
    return lp.variables() if _SOLVE_STATS else list(lp._variables)


def variables_in_order(lp: pulp.LpProblem) -> list[pulp.LpVariable]:
    """The problem's variables as first met: the objective's, each row's, then the rest.

    PuLP's fixed stand-in for an empty objective is left out.
    """
    return model_of(lp)[1]


def model_of(lp: pulp.LpProblem) -> tuple[Model, list[pulp.LpVariable]]:
    """``lp`` as a :class:`~brevantis_tools.model.Model`, and its variables in the model's order.

    The problem is read once: its objective, then its rows, then its
    variables. SOS groups are refused: the search branches on integers only
    and would ignore them.
    """
    if lp.has_sos() if _SOLVE_STATS else (lp.sos1 or lp.sos2):
        raise PulpSolverError(
            "BREVANTIS cannot honour SOS constraints: the search branches on integer "
            "variables only; model the group with binary variables instead"
        )
    objective = lp.objective
    terms = list(objective.items()) if objective is not None else []
    rows = [(name, row, list(row.items())) for name, row in _rows(lp)]
    met: dict[int, pulp.LpVariable] = {}
    for variable, _ in terms:
        met.setdefault(_key(variable), variable)
    for _, _, items in rows:
        for variable, _ in items:
            met.setdefault(_key(variable), variable)
    for variable in _made(lp):
        met.setdefault(_key(variable), variable)
    if lp.dummyVar is not None:
        met.pop(_key(lp.dummyVar), None)
    variables = list(met.values())
    index = {key: position for position, key in enumerate(met)}
    costs = {_key(variable): float(value) for variable, value in terms}
    model = Model(
        name=lp.name,
        sense="MAXIMIZE" if lp.sense == constants.LpMaximize else "MINIMIZE",
        objective_constant=float(objective.constant) if objective is not None else 0.0,
    )
    for key, variable in met.items():
        model.variables.append(_variable(variable, costs.get(key, 0.0)))
    for name, row, items in rows:
        if row.sense not in _ROW_SENSES:
            raise PulpSolverError(f"BREVANTIS: row {name} has an unknown sense {row.sense!r}")
        coefficients = [(index[_key(variable)], float(value)) for variable, value in items]
        model.rows.append(Row(name, _ROW_SENSES[row.sense], -float(row.constant), coefficients))
    return model, variables


def _variable(variable: pulp.LpVariable, objective: float) -> Variable:
    lower = -math.inf if variable.lowBound is None else float(variable.lowBound)
    upper = math.inf if variable.upBound is None else float(variable.upBound)
    if variable.isBinary():
        # PuLP keeps a binary as an integer with bounds 0..1; the bounds go
        # over too, so that the relaxation (mip=False) keeps them.
        return Variable(variable.name, "BINARY", *search_bounds("BINARY", lower, upper), objective)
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
    return point if violation(model, point, integral=integral) is None else None


def _better(model: Model, start: list[float], objective: float | None) -> bool:
    """Whether the start's objective is finite and beats ``objective`` (None: no point)."""
    ours = model.objective_at(start)
    if not math.isfinite(ours):
        return False
    if objective is None:
        return True
    return better(model.sense, ours, objective)


def _register() -> None:
    # getSolver, getSolverFromDict and getSolverFromJson look solvers up by
    # name in this list only; PuLP 4's addSolver warns when a name is taken.
    registry = pulp.apis._all_solvers
    if any(solver.name == BREVANTIS.name for solver in registry):
        return
    if hasattr(pulp.apis, "addSolver"):
        pulp.apis.addSolver(BREVANTIS)
    else:
        registry.append(BREVANTIS)


_register()

"""A Pyomo solver that runs brevantis: ``SolverFactory("brevantis")``.

On Pyomo's new solver interface (``pyomo.contrib.solver``), for Pyomo 6.9
or later; the ``pyomo`` extra keeps the Pyomo you have. Pyomo
finds third-party solvers by registration only (it has no plugin entry
point), so importing this module is what registers it, with the new
interface's factory and, through it, with the legacy
``pyo.SolverFactory``::

    import pyomo.environ as pyo
    import brevantis_tools.pyomo  # registers "brevantis"

    m = pyo.ConcreteModel()
    m.tables = pyo.Var(domain=pyo.NonNegativeIntegers, bounds=(0, 10))
    m.chairs = pyo.Var(domain=pyo.NonNegativeIntegers, bounds=(0, 10))
    m.profit = pyo.Objective(expr=5 * m.tables + 4 * m.chairs, sense=pyo.maximize)
    m.wood = pyo.Constraint(expr=6 * m.tables + 4 * m.chairs <= 24)
    results = pyo.SolverFactory("brevantis").solve(m)
    print(results.solver.termination_condition, pyo.value(m.profit))

The model goes over through Pyomo's own ``LinearStandardFormCompiler``, as
Pyomo's direct Gurobi interface hands it over: a model that is not linear
gets that compiler's error.

Reading the answer
------------------
A solve proves its answer by default (see :mod:`brevantis_tools.solve`):
``convergenceCriteriaSatisfied`` (the legacy interface's ``optimal``),
``provenInfeasible`` and ``unbounded`` go to proven answers only.
:data:`TERMINATIONS` gives the termination condition, by the solve's status
and whether it is proven, and :data:`SOLUTIONS` the solution status of a
point:

.. list-table::
   :header-rows: 1

   * - what happened
     - ``termination_condition``
     - ``solution_status``
   * - an optimum, proven within the gap
     - ``convergenceCriteriaSatisfied`` (legacy: ``optimal``)
     - ``optimal``
   * - infeasibility proven
     - ``provenInfeasible`` (legacy: ``infeasible``)
     - ``noSolution``
   * - unboundedness proven
     - ``unbounded``
     - ``noSolution``, as Pyomo's own ``highs`` answers it
   * - the node limit stopped the solve
     - ``iterationLimit``
     - ``feasible`` with a point, else ``noSolution``
   * - the time limit stopped it
     - ``maxTimeLimit``
     - as above
   * - Ctrl-C stopped it (a solve with a time limit)
     - ``interrupted``
     - as above
   * - the search alone completed with a point (``prove=False``)
     - ``unknown``: the search ended, and proved nothing
     - ``feasible``
   * - the search alone completed without a point
     - ``locallyInfeasible``: no point found, not proven that none exists
     - ``noSolution``

A result that is not ``convergenceCriteriaSatisfied`` makes the new
interface raise ``NoOptimalSolutionError`` unless it is given
``raise_exception_on_nonoptimal_result=False``, as Pyomo documents; and
with ``load_solutions=True`` (the default) a solve without a point raises
``NoFeasibleSolutionError``. Otherwise ``results.solution_loader.load_vars()``
loads the point. The legacy interface (``pyo.SolverFactory``) does not
raise for a point that is not optimal: its ``solver.termination_condition``
is ``unknown`` for a point of the search alone, with solver status ``ok``,
so that ``m.solutions.load_from(results)`` loads it after
``load_solutions=False``; and ``noSolution`` ("no feasible solution found
but infeasibility not proven") where Pyomo's own mapping would say
``infeasible`` for an unproven answer. Without a point it raises
``NoFeasibleSolutionError`` when it loads solutions (the default), as
Pyomo's own ``highs`` does; give ``load_solutions=False`` to read the
results instead.

Ctrl-C during a solve with a time limit or a node limit ends the solve, not
the program: the termination condition is ``interrupted``, with the best
point found. A constraint whose bound is NaN (``x + y <= float("nan")``)
raises :class:`~brevantis_tools.errors.ModelError` (a ``ValueError``)
naming it.

A point is reported only once it satisfies the model; integer and binary
values are exact integers. ``results.incumbent_objective`` is the objective
at it, and ``results.objective_bound`` the solve's bound on the optimum in
the model's sense (None where it has none).
``results.extra_info.result`` is the :class:`brevantis_tools.solve.Result`.
A proven optimum of a model without integer or binary variables has duals
and reduced costs: ``results.solution_loader.get_duals()`` and
``get_reduced_costs()``, and the legacy interface's ``dual`` and ``rc``
suffixes, in Pyomo's convention (a constraint's dual is the objective's rate
of change with its bound); any other answer raises ``NoDualsError`` and
``NoReducedCostsError`` for them.

Options
-------
``time_limit`` (seconds, Pyomo's own option; the legacy ``timelimit``),
``node_limit``, ``portfolio`` and ``polish`` (as for
:func:`brevantis_tools.milp`; numbers may be numpy's) are options of the
solve or of the solver, and may be given in ``solver_options`` as well
(the legacy interface's ``options={"time_limit": 1}``), which then win;
``tee=True`` shows the search's trace. ``rel_gap`` and ``abs_gap`` are the
gaps at which an optimum counts as proven (1e-6 and 1e-9 when None);
``prove=False`` answers with the search alone. ``threads`` other than 1 is
refused, since the solve runs on one thread, and so is any other key of
``solver_options``.
"""

from __future__ import annotations

import datetime
import io
import math
import time
from collections.abc import Mapping, Sequence
from typing import Any

from ._extras import import_extra

import_extra("pyomo", "pyomo", "the Pyomo solver")
from pyomo.common.collections import ComponentMap  # noqa: E402  (after the check that Pyomo is there)
from pyomo.common.config import ConfigValue  # noqa: E402
from pyomo.common.errors import InfeasibleConstraintException  # noqa: E402
from pyomo.common.tee import TeeStream  # noqa: E402
from pyomo.common.timing import HierarchicalTimer  # noqa: E402
from pyomo.contrib.solver.common.base import Availability, LegacySolverWrapper, SolverBase  # noqa: E402
from pyomo.contrib.solver.common.config import BranchAndBoundConfig  # noqa: E402
from pyomo.contrib.solver.common.factory import SolverFactory  # noqa: E402
from pyomo.contrib.solver.common.results import (  # noqa: E402
    Results,
    SolutionStatus,
    TerminationCondition,
    get_infeasible_results,
)
from pyomo.contrib.solver.common.solution_loader import SolutionLoader  # noqa: E402
from pyomo.contrib.solver.common.util import (  # noqa: E402
    IncompatibleModelError,
    NoDualsError,
    NoFeasibleSolutionError,
    NoOptimalSolutionError,
    NoReducedCostsError,
    NoSolutionError,
)
from pyomo.core.staleflag import StaleFlagManager  # noqa: E402
from pyomo.opt.results.solution import SolutionStatus as LegacySolutionStatus  # noqa: E402
from pyomo.opt.results.solver import SolverStatus as LegacySolverStatus  # noqa: E402
from pyomo.opt.results.solver import TerminationCondition as LegacyTerminationCondition  # noqa: E402
from pyomo.repn.plugins.standard_form import LinearStandardFormCompiler, StandardFormFormat  # noqa: E402

from . import options  # noqa: E402
from ._layers import by_array_row, duals_of, key, model_of_arrays, solve_for_layer  # noqa: E402
from .model import Kind  # noqa: E402
from .result import Status  # noqa: E402

__all__ = ["Brevantis", "BrevantisConfig", "TERMINATIONS", "SOLUTIONS", "NAME"]

NAME = "brevantis"
"""The name the solver is registered by, in both factories."""

TERMINATIONS: dict[tuple[Status, bool], TerminationCondition] = {
    (Status.OPTIMAL, True): TerminationCondition.convergenceCriteriaSatisfied,
    (Status.INFEASIBLE, True): TerminationCondition.provenInfeasible,
    (Status.UNBOUNDED, True): TerminationCondition.unbounded,
    (Status.OPTIMAL, False): TerminationCondition.unknown,
    (Status.INFEASIBLE, False): TerminationCondition.locallyInfeasible,
    (Status.ITERATION_LIMIT, False): TerminationCondition.iterationLimit,
    (Status.TIME_LIMIT, False): TerminationCondition.maxTimeLimit,
    (Status.INTERRUPTED, False): TerminationCondition.interrupted,
}
"""Pyomo's termination condition for each way a solve ends, by its status and whether it is proven."""
SOLUTIONS: dict[bool, SolutionStatus] = {True: SolutionStatus.optimal, False: SolutionStatus.feasible}
"""The solution status of a point: ``optimal`` when proven optimal, else
``feasible``: it satisfies the model, and is not proven optimal."""


class BrevantisConfig(BranchAndBoundConfig):  # type: ignore[misc]
    """Pyomo's branch-and-bound options, and brevantis's own."""

    def __init__(self, description: Any = None, doc: Any = None, implicit: bool = False,
                 implicit_domain: Any = None, visibility: int = 0) -> None:  # fmt: skip
        super().__init__(description=description, doc=doc, implicit=implicit,
                         implicit_domain=implicit_domain, visibility=visibility)  # fmt: skip
        # brevantis's own options, from its record; Pyomo's time_limit is its own.
        for key, name in options.names("Pyomo").items():
            if key not in self:
                option = options.BY_NAME[name]
                self.declare(key, ConfigValue(domain=_domain(option), default=option.default,
                                              description=option.text))  # fmt: skip
        self.node_limit: int | None
        self.portfolio: Any
        self.polish: Any


def _domain(option: options.Option) -> Any:
    """Pyomo's domain of ``option``: its check, which raises a ValueError."""

    def check(value: Any) -> Any:
        return option.checked(value, "Pyomo")

    return check


class _Loader(SolutionLoader):  # type: ignore[misc]
    """The one checked point of a solve, or none."""

    def __init__(self, pyomo_model: Any, values: ComponentMap | None,
                 duals: ComponentMap | None = None, reduced: ComponentMap | None = None) -> None:  # fmt: skip
        self._pyomo_model = pyomo_model
        self._values = values
        self._duals = duals
        self._reduced = reduced

    def get_number_of_solutions(self) -> int:
        return 0 if self._values is None else 1

    def get_vars(self, vars_to_load: Sequence[Any] | None = None) -> Any:
        if self._values is None:
            raise NoSolutionError()
        if vars_to_load is None:
            return ComponentMap(self._values.items())
        return ComponentMap((var, self._values[var]) for var in vars_to_load)

    def get_duals(self, cons_to_load: Sequence[Any] | None = None) -> dict[Any, float]:
        if self._duals is None:
            raise NoDualsError("brevantis gives duals for a proven optimum of a model without integers only")
        keys = self._duals.keys() if cons_to_load is None else cons_to_load
        return {constraint: self._duals[constraint] for constraint in keys}

    def get_reduced_costs(self, vars_to_load: Sequence[Any] | None = None) -> Mapping[Any, float]:
        if self._reduced is None:
            raise NoReducedCostsError(
                "brevantis gives reduced costs for a proven optimum of a model without integers only")
        keys = self._reduced.keys() if vars_to_load is None else vars_to_load
        return ComponentMap((var, self._reduced[var]) for var in keys)


class Brevantis(SolverBase):  # type: ignore[misc]
    """brevantis on Pyomo's new solver interface (see the module's documentation)."""

    CONFIG = BrevantisConfig()

    def available(self) -> Availability:
        """``FullLicense`` when the brevantis module imports, else ``NotFound``."""
        try:
            import brevantis  # noqa: F401
        except ImportError:
            return Availability.NotFound
        return Availability.FullLicense

    def version(self) -> tuple[int, ...]:
        """The release of brevantis, as numbers."""
        from . import __version__

        return tuple(int(part) for part in __version__.split("+")[0].split(".") if part.isdigit())

    def solve(self, model: Any, **kwds: Any) -> Results:
        """Solves the Pyomo model; options as keyword arguments override the
        solver's ``config`` for this solve (see the module's documentation)."""
        started = datetime.datetime.now(datetime.timezone.utc)
        tick = time.perf_counter()
        config = self.config(value=kwds, preserve_implicit=True)
        if config.timer is None:
            config.timer = HierarchicalTimer()
        _refuse(config)
        StaleFlagManager.mark_all_as_stale()
        log = io.StringIO()
        try:
            results = self._solve(model, config, log)
        except InfeasibleConstraintException as error:
            # Pyomo's compiler proved it: a row of constants that cannot hold.
            results = get_infeasible_results(
                model=model, solver=self, config=config,
                err_msg=f"The problem was proven to be infeasible during compilation:\n\t{error}",
            )  # fmt: skip
        results.solver_log = log.getvalue()
        results.timing_info.start_timestamp = started
        results.timing_info.wall_time = time.perf_counter() - tick
        results.timing_info.timer = config.timer
        return results

    def _solve(self, model: Any, config: BrevantisConfig, log: io.StringIO) -> Results:
        timer = config.timer
        timer.start("compile_model")
        repn = LinearStandardFormCompiler().write(
            model, format=StandardFormFormat.MIXED_STANDARD_FORM, set_sense=None
        )
        timer.stop("compile_model")
        if len(repn.objectives) > 1:
            raise IncompatibleModelError(
                f"The {type(self).__name__} solver only supports models with zero or one objectives "
                f"(received {len(repn.objectives)})."
            )
        ours = _model(repn)
        # solver_options may give brevantis's own options too, as a legacy
        # options={"time_limit": 1} does; they win, as a solver's options do.
        given = {name: config[name] for name in options.names("Pyomo")}
        given.update(config.solver_options)
        timer.start("solve")
        result = solve_for_layer(ours, options.translated("Pyomo", given), keep_trace=bool(config.tee))
        timer.stop("solve")
        if config.tee and result.trace:
            with TeeStream(log, *config.tee) as streams:
                streams.STDOUT.write(result.trace)
        answer = key(result)
        values = duals = reduced = None
        # Pyomo's own highs answers an unbounded model without a point.
        if result.values is not None and result.status != Status.UNBOUNDED:
            values = ComponentMap(zip(repn.columns, result.values))
            duals, reduced = _duals(ours, result, repn)
        results = Results()
        results.solution_loader = _Loader(model, values, duals, reduced)
        results.solution_status = SolutionStatus.noSolution if values is None else SOLUTIONS[answer[1]]
        results.termination_condition = TERMINATIONS[answer]
        results.incumbent_objective = result.objective if repn.objectives and values is not None else None
        results.objective_bound = result.bound if repn.objectives else None
        results.extra_info.result = result
        results.solver_config = config
        results.solver_name = self.name
        results.solver_version = self.version()
        if (
            config.raise_exception_on_nonoptimal_result
            and results.termination_condition != TerminationCondition.convergenceCriteriaSatisfied
        ):
            raise NoOptimalSolutionError()
        if config.load_solutions:
            if values is None:
                raise NoFeasibleSolutionError()
            results.solution_loader.load_solution()
        return results


def _duals(ours: Any, result: Any, repn: Any) -> tuple[ComponentMap | None, ComponentMap | None]:
    """Each constraint's dual and each variable's reduced cost for a proven
    LP optimum, None otherwise. A ranged constraint is two rows of the
    compiled model, at most one of them binding: its dual is their sum."""
    found = duals_of(ours, result)
    if found is None:
        return None, None
    duals: ComponentMap = ComponentMap()
    for (constraint, _), value in zip(repn.rows, by_array_row(ours, found.rows, len(repn.rows))):
        duals[constraint] = duals.get(constraint, 0.0) + value
    return duals, ComponentMap(zip(repn.columns, found.columns))


def _refuse(config: BrevantisConfig) -> None:
    if config.threads not in (None, 1):
        raise ValueError(f"brevantis cannot honour threads={config.threads!r}: the search runs on one thread")
    known = options.names("Pyomo")
    unknown = sorted(set(config.solver_options).difference(known))
    if unknown:
        raise ValueError(
            f"brevantis has no option {', '.join(unknown)}; its options, as keywords or in "
            f"solver_options (the legacy options), are {', '.join(known)}"
        )


def _model(repn: Any):  # type: ignore[no-untyped-def]
    """The compiled model: Pyomo's mixed standard form, rows in its order."""
    count = len(repn.columns)
    cost = repn.c.toarray()[0].tolist() if repn.objectives else [0.0] * count
    lower, upper, kinds = [], [], []
    for var in repn.columns:
        low, high = var.bounds
        lower.append(-math.inf if low is None else float(low))
        upper.append(math.inf if high is None else float(high))
        kind: Kind = "BINARY" if var.is_binary() else "INTEGER" if var.is_integer() else "CONTINUOUS"
        kinds.append(kind)
    row_lower, row_upper = [], []
    for (_, bound), rhs in zip(repn.rows, list(repn.rhs)):
        # BoundType: 0 equality, 1 upper (<=), -1 lower (>=).
        rhs = float(rhs)
        row_lower.append(rhs if int(bound) <= 0 else -math.inf)
        row_upper.append(rhs if int(bound) >= 0 else math.inf)
    sense = "MAXIMIZE" if repn.objectives and int(repn.objectives[0].sense) == -1 else "MINIMIZE"
    constant = float(repn.c_offset[0]) if repn.objectives else 0.0
    return model_of_arrays(cost, repn.A, row_lower, row_upper, lower, upper, kinds, sense=sense,
                           constant=constant, variable_names=[var.name for var in repn.columns],
                           row_names=[constraint.name for constraint, _ in repn.rows])  # fmt: skip


class _Legacy(LegacySolverWrapper, Brevantis):  # type: ignore[misc]
    """The legacy interface: Pyomo's own mapping, except that no point is not
    infeasibility, and a completed search with a point is solver status ``ok``."""

    def _map_results(self, model: Any, results: Results) -> Any:
        legacy_results, legacy_solution = super()._map_results(model, results)
        if results.termination_condition == TerminationCondition.locallyInfeasible:
            legacy_results.solver.termination_condition = LegacyTerminationCondition.noSolution
            legacy_solution.status = LegacySolutionStatus.unsure
        elif results.solution_status == SolutionStatus.feasible:
            legacy_solution.status = LegacySolutionStatus.feasible
            if results.termination_condition == TerminationCondition.unknown:
                # The solver ran to its end: "ok", which m.solutions.load_from
                # needs, as HiGHS gives it ("unknown" is refused as bad).
                legacy_results.solver.status = LegacySolverStatus.ok
        return legacy_results, legacy_solution


SolverFactory.register(NAME, doc="brevantis, a small MILP solver in this process")(Brevantis, _Legacy)

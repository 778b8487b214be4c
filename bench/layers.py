"""Tiny models in loops, through each modelling layer: brevantis against the layer's default.

- scipy: ``brevantis_tools.milp`` against ``scipy.optimize.milp`` (HiGHS),
  the same arguments;
- CVXPY: ``prob.solve(solver=BREVANTIS())`` against ``prob.solve()``, CVXPY's
  default choice for a MILP, a fresh problem for each solve so that each
  pays CVXPY's compilation as a user's loop does;
- Pyomo: ``SolverFactory("brevantis")`` against ``SolverFactory("highs")``,
  the MILP solver pip installs beside Pyomo, on the same models.

Each layer's figures come from one run, the two solvers taking turns model
by model, so that the machine's load falls on both alike; the ratio is the
peer's time over brevantis's. Every answer of brevantis is checked against
its model, and the table counts how many reach the peer's optimum (the
relaxation is a heuristic).

    python bench/layers.py [--count N] [--variables V] [--seed S]
"""

from __future__ import annotations

import argparse
import random
import sys
import time
import warnings
from collections.abc import Callable
from dataclasses import dataclass

import numpy as np


@dataclass
class Knapsack:
    values: list[int]
    weights: list[int]
    capacity: int

    def holds(self, x) -> bool:
        # Within 1e-9 of 0 or 1: the peers' integers are not snapped; brevantis's are exact.
        return all(min(abs(v), abs(v - 1)) <= 1e-9 for v in x) and float(np.dot(self.weights, x)) <= self.capacity + 1e-6


def knapsacks(count: int, variables: int, seed: int) -> list[Knapsack]:
    rng = random.Random(seed)
    found = []
    for _ in range(count):
        weights = [rng.randint(1, 10) for _ in range(variables)]
        values = [rng.randint(1, 10) for _ in range(variables)]
        found.append(Knapsack(values, weights, sum(weights) // 2))
    return found


def timed(solve: Callable[[Knapsack], float | None], model: Knapsack) -> tuple[float, float | None]:
    start = time.perf_counter()
    objective = solve(model)
    return time.perf_counter() - start, objective


def scipy_pair():
    from scipy.optimize import Bounds, LinearConstraint
    from scipy.optimize import milp as scipy_milp

    from brevantis_tools import milp

    def through(function):
        def solve(model: Knapsack) -> float | None:
            res = function(c=-np.array(model.values, dtype=float), integrality=np.ones(len(model.values)),
                           bounds=Bounds(0, 1),
                           constraints=LinearConstraint([model.weights], -np.inf, model.capacity))
            if res.x is None:
                return None
            assert model.holds(res.x), res
            return -res.fun
        return solve

    return "scipy", "scipy.optimize.milp (HiGHS)", through(milp), through(scipy_milp)


def cvxpy_pair():
    import cvxpy as cp

    from brevantis_tools.cvxpy import BREVANTIS

    used = []

    def through(solver):
        def solve(model: Knapsack) -> float | None:
            x = cp.Variable(len(model.values), boolean=True)
            prob = cp.Problem(cp.Maximize(np.array(model.values) @ x), [np.array(model.weights) @ x <= model.capacity])
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")  # CVXPY's "may be inaccurate" for USER_LIMIT
                prob.solve() if solver is None else prob.solve(solver=solver)
            if solver is None and not used:
                used.append(prob.solver_stats.solver_name)
            if x.value is None:
                return None
            assert model.holds(x.value), x.value
            return float(prob.value)
        return solve

    peer = through(None)
    return "cvxpy", lambda: f"prob.solve() ({used[0] if used else '?'})", through(BREVANTIS()), peer


def pyomo_pair():
    import pyomo.environ as pyo
    from pyomo.contrib.solver.common.factory import SolverFactory

    import brevantis_tools.pyomo  # noqa: F401  (registers "brevantis")

    def through(name: str):
        solver = SolverFactory(name)

        def solve(model: Knapsack) -> float | None:
            m = pyo.ConcreteModel()
            m.x = pyo.Var(range(len(model.values)), domain=pyo.Binary)
            m.value = pyo.Objective(expr=sum(v * m.x[j] for j, v in enumerate(model.values)), sense=pyo.maximize)
            m.weight = pyo.Constraint(expr=sum(w * m.x[j] for j, w in enumerate(model.weights)) <= model.capacity)
            results = solver.solve(m, raise_exception_on_nonoptimal_result=False, load_solutions=False)
            if results.incumbent_objective is None:
                return None
            results.solution_loader.load_vars()
            x = [m.x[j].value for j in m.x]
            assert model.holds(x), x
            return float(results.incumbent_objective)
        return solve

    return "pyomo", 'SolverFactory("highs")', through("brevantis"), through("highs")


def measure(pair, models: list[Knapsack]) -> tuple[str, str, float, float, int]:
    layer, peer_name, ours, peer = pair
    ours(models[0]), peer(models[0])  # imports and first-call set-up, not measured
    our_time = peer_time = 0.0
    same = 0
    for model in models:
        spent, our_objective = timed(ours, model)
        our_time += spent
        spent, peer_objective = timed(peer, model)
        peer_time += spent
        same += our_objective is not None and peer_objective is not None and abs(our_objective - peer_objective) < 1e-6
    name = peer_name() if callable(peer_name) else peer_name
    return layer, name, our_time / len(models), peer_time / len(models), same


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=2000, help="models for scipy (CVXPY and Pyomo: a tenth)")
    parser.add_argument("--variables", type=int, default=5)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args(argv)
    rows = []
    for pair, count in ((scipy_pair, args.count), (cvxpy_pair, args.count // 10), (pyomo_pair, args.count // 10)):
        try:
            built = pair()
        except ImportError as error:
            print(f"skipped: {error}", file=sys.stderr)
            continue
        rows.append((count, measure(built, knapsacks(count, args.variables, args.seed))))
    print(f"{args.variables}-variable knapsacks (binary), seed {args.seed}\n")
    print("| layer | models | brevantis, ms a solve | peer | peer, ms a solve | peer / brevantis | brevantis reaches the peer's optimum |")
    print("|---|---:|---:|---|---:|---:|---:|")
    for count, (layer, peer, ours, theirs, same) in rows:
        print(f"| {layer} | {count} | {ours * 1e3:.3f} | {peer} | {theirs * 1e3:.3f} | {theirs / ours:.1f}x | {same} of {count} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""A parameter sweep: a few hundred production plans solved in parallel worker
processes, and the speed-up over solving them in one process.

A plant makes 60 products on 20 machines. The sweep asks how the plan
changes with the machines' hours (from 60% to 150% of today's) and with the
price of the premium half of the range (from 80% to 150%): 20 x 15 = 300
models. A solve holds the interpreter lock and runs on one core, so separate
processes are the way to use more cores.

The pattern that scales out: a task is plain data (a Scenario of floats and
lists), a worker builds its own Problem from it and returns plain data.
Problem and Solution objects never cross a process boundary (they cannot be
pickled), so the same solve_scenario function runs unchanged under
concurrent.futures here and on a Dask cluster (the docs show how).

Every model's search runs to its end (status OPTIMAL), which is not a proof
that no better plan exists: brevantis' relaxation is a repair heuristic, and
these plans earn less than the best ones (the benchmark measures how much).

Run: python examples/parameter_sweep.py [--workers N]
"""

import argparse
import os
import random
import sys
import time
from concurrent.futures import ProcessPoolExecutor
from dataclasses import dataclass

import brevantis

PRODUCTS = 60
MACHINES = 20
MAX_UNITS = 10.0
CAPACITY_SCALES = [0.6 + 0.9 * i / 19 for i in range(20)]
PREMIUM_PRICE_SCALES = [0.8 + 0.7 * i / 14 for i in range(15)]


@dataclass(frozen=True)
class Scenario:
    """One model of the sweep, as plain data."""

    capacity_scale: float
    price_scale: float
    profit: list[float]  # per unit of each product
    hours: list[list[float]]  # hours[m][p]: machine m's hours per unit of product p
    capacity: list[float]  # hours available on each machine


@dataclass(frozen=True)
class Plan:
    """The result of one solve, as plain data."""

    status: int
    profit: float
    units: list[float]


def make_scenarios(seed: int = 7) -> list[Scenario]:
    rng = random.Random(seed)
    profit = [float(rng.randint(3, 12)) for _ in range(PRODUCTS)]
    hours = [[float(rng.randint(1, 9)) for _ in range(PRODUCTS)] for _ in range(MACHINES)]
    capacity = [float(rng.randint(5, 15) * PRODUCTS) for _ in range(MACHINES)]
    premium = set(range(PRODUCTS // 2, PRODUCTS))
    return [
        Scenario(
            capacity_scale=c,
            price_scale=s,
            profit=[p * s if i in premium else p for i, p in enumerate(profit)],
            hours=hours,
            capacity=[hours_available * c for hours_available in capacity],
        )
        for c in CAPACITY_SCALES
        for s in PREMIUM_PRICE_SCALES
    ]


def solve_scenario(scenario: Scenario) -> Plan:
    """Builds the scenario's model, solves it and returns the plan.

    Runs in a worker process: everything it needs comes in the scenario.
    """
    problem = brevantis.Problem("plant", brevantis.MAXIMIZE)
    for product, profit in enumerate(scenario.profit):
        var = problem.add_variable(f"units_{product}", brevantis.INTEGER)
        problem.set_variable_bounds(var, 0.0, MAX_UNITS)
        problem.set_objective_coefficient(var, profit)
    for machine, row in enumerate(scenario.hours):
        limit = problem.add_constraint(
            f"machine_{machine}", brevantis.LESS_EQUAL, scenario.capacity[machine]
        )
        for product, hours in enumerate(row):
            problem.add_constraint_coefficient(limit, product, hours)

    solution = brevantis.Solver().solve(problem)
    return Plan(int(solution.get_status()), solution.get_objective_value(), solution.get_values())


def solve_serially(scenarios: list[Scenario]) -> list[Plan]:
    return [solve_scenario(scenario) for scenario in scenarios]


def solve_in_parallel(scenarios: list[Scenario], workers: int) -> list[Plan]:
    with ProcessPoolExecutor(max_workers=workers) as pool:
        # Chunks amortise the cost of sending tasks to the workers.
        chunksize = max(1, len(scenarios) // (4 * workers))
        return list(pool.map(solve_scenario, scenarios, chunksize=chunksize))


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0] if __doc__ else None)
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1)
    args = parser.parse_args(argv)

    scenarios = make_scenarios()
    start = time.perf_counter()
    serial = solve_serially(scenarios)
    serial_seconds = time.perf_counter() - start
    start = time.perf_counter()
    parallel = solve_in_parallel(scenarios, args.workers)
    parallel_seconds = time.perf_counter() - start

    # OPTIMAL says that the search ran to its end, not that the plan is the best one.
    completed = sum(plan.status == int(brevantis.OPTIMAL) for plan in parallel)
    top_plan, top = max(zip(parallel, scenarios), key=lambda pair: pair[0].profit)
    print(f"{len(scenarios)} models of {PRODUCTS} products on {MACHINES} machines")
    print(f"one process:          {serial_seconds:6.2f} s")
    print(
        f"{args.workers} worker processes: {parallel_seconds:6.2f} s"
        f"  (speed-up {serial_seconds / parallel_seconds:.2f}x)"
    )
    print(f"same plans both ways: {'yes' if parallel == serial else 'NO'}")
    print(f"search completed:     {completed} of {len(scenarios)} (not a proof of the best plan)")
    print(
        f"highest profit found: {top_plan.profit:g} at {top.capacity_scale:.0%} of the hours"
        f" and {top.price_scale:.0%} of the premium price"
    )
    return 0 if parallel == serial and completed == len(scenarios) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

"""Leaks and stability: resident memory over many solves, and identical
results across repeated solves, processes and threads."""

import os
import random
import subprocess
import sys
import threading

import brevantis
import pytest

SANITIZED = bool(os.environ.get("BREVANTIS_SANITIZED"))


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def build_and_solve(cycle):
    """One cycle: a small mixed-integer model, the two refused calls and a solve."""
    problem = brevantis.Problem(f"soak {cycle}", brevantis.MAXIMIZE)
    for i in range(6):
        var = problem.add_variable(f"x{i}", brevantis.INTEGER if i % 2 else brevantis.CONTINUOUS)
        problem.set_variable_bounds(var, 0.0, 4.0 + cycle % 3)
        problem.set_objective_coefficient(var, 1.0 + i)
    for j in range(3):
        row = problem.add_constraint(f"c{j}", brevantis.LESS_EQUAL, 7.5 + j)
        for i in range(j, 6):
            problem.add_constraint_coefficient(row, i, 1.0 + (i + j) % 3)
    with pytest.raises(IndexError):
        problem.set_variable_bounds(6, 0.0, 1.0)
    with pytest.raises(TypeError):
        problem.add_variable(None)
    solution = brevantis.Solver().solve(problem)
    return int(solution.get_status()), repr(solution), solution.get_values()


@pytest.mark.skipif(SANITIZED, reason="AddressSanitizer's quarantine holds freed memory")
def test_resident_memory_stays_flat_over_ten_thousand_solves(capsys):
    for cycle in range(1000):  # warm-up: allocator pools, pybind11's caches
        build_and_solve(cycle)
    before = resident_bytes()
    blocks_before = sys.getallocatedblocks()
    for cycle in range(10_000):
        assert build_and_solve(cycle)[0] == 2
    growth = resident_bytes() - before
    block_growth = sys.getallocatedblocks() - blocks_before
    with capsys.disabled():
        print(
            f"\n[soak] 10,000 build-and-solve cycles after 1,000 warm-up: resident memory "
            f"{before / 2**20:.1f} MiB -> {(before + growth) / 2**20:.1f} MiB "
            f"(growth {growth / 1024:.0f} KiB, {growth / 10_000:.1f} bytes per cycle); "
            f"Python blocks {block_growth:+d}"
        )
    # A leaked Problem per cycle would be some 10 MiB, a leaked Python object
    # per cycle 10,000 blocks.
    assert growth < 2 * 2**20
    assert block_growth < 1000


def knapsack():
    """Binaries under two capacities: an incumbent with fractional weights."""
    rng = random.Random(20240611)
    problem = brevantis.Problem("knapsack", brevantis.MAXIMIZE)
    weights = [rng.randint(3, 40) for _ in range(18)]
    for i, weight in enumerate(weights):
        var = problem.add_variable(f"item{i}", brevantis.BINARY)
        problem.set_variable_bounds(var, 0.0, 1.0)
        problem.set_objective_coefficient(var, weight + rng.randint(-2, 9) + 0.25)
    for j in range(2):
        row = problem.add_constraint(f"capacity{j}", brevantis.LESS_EQUAL, 100.5 + 20 * j)
        for i, weight in enumerate(weights):
            problem.add_constraint_coefficient(row, i, weight if j == 0 else rng.randint(1, 30))
    return problem


def long_search():
    """An equality with real coefficients that no integer point meets: some
    twenty thousand nodes of repair arithmetic before the search gives up."""
    rng = random.Random(0)
    problem = brevantis.Problem("long search", brevantis.MAXIMIZE)
    for i in range(10):
        var = problem.add_variable(f"x{i}", brevantis.INTEGER)
        problem.set_variable_bounds(var, 0.0, 9.0)
        problem.set_objective_coefficient(var, rng.uniform(1, 10))
    row = problem.add_constraint("sum", brevantis.EQUAL, rng.randint(20, 60) + 0.5)
    for i in range(10):
        problem.add_constraint_coefficient(row, i, rng.uniform(1, 9))
    return problem


MODELS = {"knapsack": knapsack, "long search": long_search}


def fingerprint(solution):
    """Status, objective and values to the last bit."""
    return (
        int(solution.get_status()),
        solution.get_objective_value().hex(),
        [v.hex() for v in solution.get_values()],
    )


REFERENCE_SCRIPT = """
import sys
sys.path.insert(0, sys.argv[1])
import brevantis, test_stability
model = test_stability.MODELS[sys.argv[2]]()
print(test_stability.fingerprint(brevantis.Solver().solve(model)))
"""


@pytest.mark.parametrize("name", MODELS)
def test_the_same_model_gives_identical_results_across_solves_and_processes(name):
    reference = fingerprint(brevantis.Solver().solve(MODELS[name]()))
    solver = brevantis.Solver()
    problem = MODELS[name]()
    for _ in range(3):
        assert fingerprint(solver.solve(problem)) == reference
    other_process = subprocess.run(
        [sys.executable, "-c", REFERENCE_SCRIPT, os.path.dirname(__file__), name],
        capture_output=True,
        text=True,
        check=True,
    )
    assert other_process.stdout.strip() == repr(reference)


@pytest.mark.parametrize("name", MODELS)
@pytest.mark.parametrize("shared_solver", [False, True], ids=["solver each", "one solver"])
def test_solves_from_several_threads_give_identical_results(shared_solver, name):
    problem = MODELS[name]()
    reference = fingerprint(brevantis.Solver().solve(problem))
    solver = brevantis.Solver()
    start = threading.Barrier(4)
    results = []
    errors = []

    def work():
        try:
            start.wait()
            for _ in range(3):
                own = solver if shared_solver else brevantis.Solver()
                results.append(fingerprint(own.solve(problem)))
        except BaseException as error:  # handed to the main thread
            errors.append(error)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert errors == []
    assert results == [reference] * 12

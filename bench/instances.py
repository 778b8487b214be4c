"""Seeded problem families for the benchmark, in one neutral form.

An instance is a plain record of arrays that every solver's builder reads:
the brevantis builder, the peers' builders and the file the C++ driver loads.
The same seed gives the same instance on every machine.
"""

from __future__ import annotations

import dataclasses
import math
import random
from pathlib import Path

# Row senses, as brevantis numbers them.
LESS_EQUAL, GREATER_EQUAL, EQUAL = 0, 1, 2
# Column kinds, as brevantis numbers them.
CONTINUOUS, INTEGER, BINARY = 0, 1, 2


@dataclasses.dataclass
class Instance:
    name: str
    family: str
    minimize: bool
    kinds: list[int]  # one per variable
    lower: list[float]
    upper: list[float]
    objective: list[float]
    senses: list[int]  # one per row
    rhs: list[float]
    rows: list[tuple[list[int], list[float]]]  # (columns, coefficients) per row

    @property
    def num_variables(self) -> int:
        return len(self.kinds)

    @property
    def num_constraints(self) -> int:
        return len(self.senses)

    @property
    def num_nonzeros(self) -> int:
        return sum(len(cols) for cols, _ in self.rows)

    def write(self, path: Path) -> None:
        """Writes the text form the C++ driver reads (see bench/driver.cpp)."""
        lines = [f"{self.num_variables} {self.num_constraints} {int(self.minimize)}"]
        lines += [
            f"{kind} {lo!r} {up!r} {c!r}"
            for kind, lo, up, c in zip(self.kinds, self.lower, self.upper, self.objective)
        ]
        for sense, rhs, (cols, coefs) in zip(self.senses, self.rhs, self.rows):
            entries = " ".join(f"{j} {a!r}" for j, a in zip(cols, coefs))
            lines.append(f"{sense} {rhs!r} {len(cols)} {entries}")
        path.write_text("\n".join(lines) + "\n")


def knapsack(n: int, seed: int) -> Instance:
    """0-1 knapsack: n items, capacity half the total weight."""
    rng = random.Random(seed)
    weights = [float(rng.randint(5, 40)) for _ in range(n)]
    values = [float(rng.randint(5, 60)) for _ in range(n)]
    return Instance(
        name=f"knapsack-{n}/{seed}",
        family="knapsack",
        minimize=False,
        kinds=[BINARY] * n,
        lower=[0.0] * n,
        upper=[1.0] * n,
        objective=values,
        senses=[LESS_EQUAL],
        rhs=[float(sum(weights) // 2)],
        rows=[(list(range(n)), weights)],
    )


def assignment(k: int, seed: int) -> Instance:
    """k workers to k jobs at least cost: k*k binaries, 2k equality rows."""
    rng = random.Random(seed)
    cost = [float(rng.randint(1, 50)) for _ in range(k * k)]
    rows = [([i * k + j for j in range(k)], [1.0] * k) for i in range(k)]
    rows += [([i * k + j for i in range(k)], [1.0] * k) for j in range(k)]
    return Instance(
        name=f"assignment-{k}x{k}/{seed}",
        family="assignment",
        minimize=True,
        kinds=[BINARY] * (k * k),
        lower=[0.0] * (k * k),
        upper=[1.0] * (k * k),
        objective=cost,
        senses=[EQUAL] * (2 * k),
        rhs=[1.0] * (2 * k),
        rows=rows,
    )


def tiny_family() -> list[Instance]:
    """Knapsacks of 5 to 50 items and assignments of 3x3 to 7x7 (9 to 49
    variables), two seeds each: the everyday small model."""
    instances = []
    for seed in (1, 2):
        instances += [knapsack(n, 100 * seed + n) for n in (5, 10, 15, 20, 30, 40, 50)]
        instances += [assignment(k, 100 * seed + k) for k in (3, 4, 5, 6, 7)]
    return instances


def sparse_milp(n: int, seed: int) -> Instance:
    """A random sparse MILP with n variables and n rows.

    Two thirds of the variables are integers in 0..10, the rest continuous in
    0..10; the objective maximises positive profits. Each row has 5 to 20
    positive coefficients on distinct random columns. Four rows in five are
    capacities (<=, half of the row's largest activity); the rest are
    demands (>=, a tenth of it), so the repair moves values both ways.
    """
    rng = random.Random(seed)
    kinds = [INTEGER if rng.random() < 2 / 3 else CONTINUOUS for _ in range(n)]
    upper = [10.0] * n
    objective = [float(rng.randint(1, 20)) for _ in range(n)]
    senses, rhs, rows = [], [], []
    for _ in range(n):
        length = rng.randint(5, 20)
        cols = sorted(rng.sample(range(n), length))
        coefs = [float(rng.randint(1, 9)) for _ in cols]
        top = sum(a * upper[j] for j, a in zip(cols, coefs))
        if rng.random() < 0.8:
            senses.append(LESS_EQUAL)
            rhs.append(math.floor(0.5 * top))
        else:
            senses.append(GREATER_EQUAL)
            rhs.append(math.ceil(0.1 * top))
        rows.append((cols, coefs))
    return Instance(
        name=f"sparse-{n}/{seed}",
        family="sparse",
        minimize=False,
        kinds=kinds,
        lower=[0.0] * n,
        upper=upper,
        objective=objective,
        senses=senses,
        rhs=[float(r) for r in rhs],
        rows=rows,
    )


SCALING_SIZES = (100, 300, 1000, 3000, 10000)


def scaling_family() -> list[Instance]:
    return [sparse_milp(n, 7000 + n) for n in SCALING_SIZES]


def mixed_model(seed: int) -> Instance:
    """A small model with everything the relaxation treats specially: free,
    half-free, fixed and inverted bounds, zero and negligible coefficients,
    keys outside the variable list, all three senses and both objective
    senses. For checking that a change keeps behaviour, not for timing."""
    rng = random.Random(seed)
    n, m = rng.randint(1, 40), rng.randint(0, 40)
    kinds = [rng.choice([CONTINUOUS, INTEGER, INTEGER, BINARY]) for _ in range(n)]
    lower, upper = [], []
    for _ in range(n):
        pick, base = rng.random(), float(rng.randint(-5, 3))
        bounds = (
            (-math.inf, math.inf)
            if pick < 0.1
            else (0.0, math.inf)
            if pick < 0.2
            else (-math.inf, base)
            if pick < 0.3
            else (base, base)
            if pick < 0.35
            else (3.0, 1.0)
            if pick < 0.38
            else (base, base + rng.choice([1.0, 2.5, 5.0, 10.0]))
        )
        lower.append(bounds[0])
        upper.append(bounds[1])
    objective = [
        rng.choice([0.0, rng.uniform(-10, 10), float(rng.randint(-5, 9))]) for _ in range(n)
    ]
    senses, rhs, rows = [], [], []
    for _ in range(m):
        cols = rng.sample(range(n), rng.randint(0, min(n, 12)))
        if rng.random() < 0.1:
            cols.append(n + 3)
        coefs = [
            rng.choice([1.0, -1.0, rng.uniform(-5, 5), float(rng.randint(-4, 6)), 1e-12])
            for _ in cols
        ]
        senses.append(rng.choice([LESS_EQUAL, LESS_EQUAL, GREATER_EQUAL, EQUAL]))
        rhs.append(rng.choice([0.0, 1.0, rng.uniform(-20, 30), float(rng.randint(-3, 15))]))
        rows.append((cols, coefs))
    return Instance(
        name=f"mixed/{seed}",
        family="mixed",
        minimize=rng.random() < 0.5,
        kinds=kinds,
        lower=lower,
        upper=upper,
        objective=objective,
        senses=senses,
        rhs=rhs,
        rows=rows,
    )


def behaviour_families(mixed: int = 300) -> list[tuple[list[Instance], int]]:
    """Instances and node limits for the behaviour check (bench/same_behaviour.sh),
    with `mixed` random mixed models: seeds 0 .. mixed - 1, so that a larger
    count checks the same models and more."""
    small = tiny_family() + [mixed_model(seed) for seed in range(mixed)]
    sparse = [sparse_milp(n, 500 + n) for n in (100, 200, 400, 800)] + scaling_family()[:3]
    return [(small, 3000), (sparse, 300)]


if __name__ == "__main__":
    # python instances.py DIR [MIXED]: writes the behaviour check's instances,
    # with MIXED random mixed models (default 300), into DIR/<node limit>/,
    # one file each.
    import sys

    mixed = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    for group, nodes in behaviour_families(mixed):
        folder = Path(sys.argv[1]) / str(nodes)
        folder.mkdir(parents=True, exist_ok=True)
        for inst in group:
            inst.write(folder / (inst.name.replace("/", "_") + ".txt"))

"""Models of the shapes that limits, Ctrl-C and the portfolio are tried on,
generated with a fixed seed (shared by the tests, the benchmark and the
child interpreters the tests start; kept free of pytest).

- :func:`bigpar`: 3000 integer variables, 60000 non-zeros: slow nodes, a
  first point after some hundred of them.
- :func:`slowpar`: fast nodes, a point within a few, and a tree that runs
  to the module's node limit (100000 nodes, about a second).
- :func:`tiny_knapsack`: solved in microseconds.
- :func:`three`: 3 variables, solved in a millisecond as given, while
  members with complemented variables and repeated rows take some 30000
  nodes, seconds with the loose rows it carries.
"""

import random

from brevantis_tools.model import Model


def bigpar(variables: int = 3000, rows: int = 60, per_row: int = 1000, seed: int = 1) -> Model:
    rng = random.Random(seed)
    model = Model("bigpar", "MAXIMIZE")
    for j in range(variables):
        model.add_variable(f"x{j}", "INTEGER", 0.0, 10.0, float(rng.randint(1, 20)))
    for r in range(rows):
        columns = rng.sample(range(variables), per_row)
        terms = [(c, float(rng.randint(1, 30))) for c in columns]
        model.add_row(f"r{r}", "LESS_EQUAL", float(rng.randint(1000, 5000)), terms)
    return model


def slowpar(items: int = 40, loose: int = 1000) -> Model:
    """Near-equal values keep every relaxation just above the incumbent; the
    loose rows (never binding) make each node cost some tens of microseconds."""
    model = Model("slowpar", "MAXIMIZE")
    for i in range(items):
        model.add_variable(f"item{i}", "BINARY", 0.0, 1.0, 1.0 + i * 1e-3)
    model.add_row("capacity", "LESS_EQUAL", items + 1.0, [(i, 2.0) for i in range(items)])
    for r in range(loose):
        model.add_row(f"loose{r}", "LESS_EQUAL", 1e9, [(r % items, 1.0)])
    return model


def tiny_knapsack() -> Model:
    model = Model("tiny", "MAXIMIZE")
    items = [(10, 5), (13, 7), (7, 3), (8, 4), (9, 6), (4, 2)]
    for i, (value, _) in enumerate(items):
        model.add_variable(f"x{i}", "BINARY", 0.0, 1.0, float(value))
    model.add_row("capacity", "LESS_EQUAL", 15.0, [(i, float(weight)) for i, (_, weight) in enumerate(items)])
    return model


def three(loose: int = 1000) -> Model:
    """The loose rows (never binding) make the long members' 30000 nodes
    last far beyond any budget or cap the tests give them."""
    model = Model("three", "MINIMIZE")
    model.add_variable("v0", "INTEGER", 0.0, 1e4, -1.0)
    model.add_variable("v1", "INTEGER", 0.0, 10.0, -5.0)
    model.add_variable("v2", "INTEGER", 0.0, 1e6, 4.0)
    model.add_row("r0", "GREATER_EQUAL", 266.0, [(0, 30.5), (1, 22.37)])
    model.add_row("r1", "GREATER_EQUAL", 18.0, [(0, -18.5), (1, -27.0), (2, 25.37)])
    for r in range(loose):
        model.add_row(f"loose{r}", "LESS_EQUAL", 1e9, [(r % 3, 1.0)])
    return model

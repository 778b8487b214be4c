"""Solve speed of two builds of the module side by side, in one run: the
development build and the release wheel's, each in its own interpreter.

  python bench/compare_builds.py PYTHON_A PYTHON_B [--rounds 30]

After one run of the test command, PYTHON_A is .venv/bin/python (gcc) and
PYTHON_B build/wheel-venv/bin/python (the wheel, zig's clang). A child of
each interpreter stays up and times one solve at a time on request; the
parent asks them in turn, the order alternating, so that a slow spell of the
shared machine falls on both alike. The figures are the benchmark's two that
the module reaches from Python: the tiny models (a build-and-solve, as
bench/run.py times them) and the scaling family up to 1,000 variables,
solved to the end (the larger ones need the node limit only C++ can set).
Prints the medians and B's time over A's.
"""

from __future__ import annotations

import argparse
import gc
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
# Scaling instances solved from Python, and the share of the rounds each runs.
SCALING = {100: 1, 300: 2, 1000: 10}


def serve() -> None:
    """The child: reads "tiny INDEX" or "scaling N", solves that instance
    once and writes the seconds the solve (with the build, for the tiny
    models) took."""
    sys.path.insert(0, str(HERE))
    import brevantis
    import instances
    from brevantis_model import build_brevantis

    tiny = instances.tiny_family()
    scaling = {n: build_brevantis(instances.sparse_milp(n, 7000 + n)) for n in SCALING}
    print(brevantis.__file__, flush=True)
    gc.disable()
    for line in sys.stdin:
        kind, key = line.split()
        start = time.perf_counter()
        if kind == "tiny":
            brevantis.Solver().solve(build_brevantis(tiny[int(key)]))
        else:
            brevantis.Solver().solve(scaling[int(key)])
        elapsed = time.perf_counter() - start
        gc.collect()
        print(elapsed, flush=True)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("pythons", nargs="*", metavar="PYTHON")
    parser.add_argument("--rounds", type=int, default=30)
    parser.add_argument("--serve", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.serve:
        serve()
        return 0
    if len(args.pythons) != 2:
        parser.error("give two interpreters")

    sys.path.insert(0, str(HERE))
    import instances

    children = [
        subprocess.Popen([python, __file__, "--serve"], stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, text=True)
        for python in args.pythons
    ]
    modules = [child.stdout.readline().strip() for child in children]

    def time_both(request: str, turn: int) -> list[float]:
        order = [0, 1] if turn % 2 == 0 else [1, 0]
        seconds = [0.0, 0.0]
        for i in order:
            children[i].stdin.write(request + "\n")
            children[i].stdin.flush()
            seconds[i] = float(children[i].stdout.readline())
        return seconds

    names = [inst.name for inst in instances.tiny_family()]
    figures = {"tiny": {name: ([], []) for name in names},
               "scaling": {f"sparse-{n}": ([], []) for n in SCALING}}
    for index in range(len(names)):  # warm every code path once
        time_both(f"tiny {index}", 0)
    turn = 0
    for round_ in range(args.rounds):
        for index, name in enumerate(names):
            for build, value in enumerate(time_both(f"tiny {index}", turn)):
                figures["tiny"][name][build].append(value * 1e6)
            turn += 1
        for n, every in SCALING.items():
            if round_ % every == 0:
                for build, value in enumerate(time_both(f"scaling {n}", turn)):
                    figures["scaling"][f"sparse-{n}"][build].append(value)
                turn += 1
        print(f"[compare] round {round_ + 1} of {args.rounds}", file=sys.stderr, flush=True)
    for child in children:
        child.stdin.close()
        child.wait()

    print(f"A: {modules[0]}\nB: {modules[1]}")
    print(f"{args.rounds} rounds, the two builds in turn; B's time / A's time\n")
    for figure, unit in (("tiny", "us"), ("scaling", "s")):
        print(f"{figure}: instance, A median {unit}, B median {unit}, B/A")
        ratios = []
        for name, (a, b) in figures[figure].items():
            ta, tb = statistics.median(a), statistics.median(b)
            ratios.append(tb / ta)
            print(f"  {name:22} {ta:12.4g} {tb:12.4g} {tb / ta:7.3f}  ({len(a)} solves each)")
        print(f"  median over instances: {statistics.median(ratios):.3f} "
              f"(min {min(ratios):.3f}, max {max(ratios):.3f})\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())

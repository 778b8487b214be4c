"""Solve speed of two builds of the module side by side, in one run: the
development build and the release wheel's, each in its own interpreter.

  python bench/compare_builds.py PYTHON_A PYTHON_B [--repeats 7] [--rounds 5]

After one run of the test command, PYTHON_A is .venv/bin/python (gcc) and
PYTHON_B build/wheel-venv/bin/python (the wheel, zig's clang). Each repeat
runs a child of each interpreter in turn, the order alternating, that
measures the benchmark's two figures the module can reach from Python: the
tiny models (median time of a build-and-solve over `rounds` rounds, as
bench/run.py measures them) and the scaling family up to 1,000 variables,
solved to the end (the larger ones need the node limit only C++ can set).
Prints B's time over A's: per instance the median over the repeats, and,
for the tiny models, each repeat's median over the family, whose spread
shows the noise.
"""

from __future__ import annotations

import argparse
import gc
import json
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
# Scaling instances solved from Python, and how many solves each repeat times.
SCALING = {100: 20, 300: 5, 1000: 1}


def measure(rounds: int) -> dict:
    """The child: microseconds per build-and-solve of each tiny model, and
    seconds per solve of each scaling instance."""
    sys.path.insert(0, str(HERE))
    import brevantis
    import instances
    from brevantis_model import build_brevantis

    def solve(inst):
        return brevantis.Solver().solve(build_brevantis(inst)).get_objective_value()

    tiny = instances.tiny_family()
    for inst in tiny:  # warm every code path once
        solve(inst)
    samples = {inst.name: [] for inst in tiny}
    gc.collect()
    gc.disable()
    for _ in range(rounds):
        for inst in tiny:
            start = time.perf_counter_ns()
            solve(inst)
            samples[inst.name].append((time.perf_counter_ns() - start) / 1000)
    scaling = {}
    for n, solves in SCALING.items():
        inst = instances.sparse_milp(n, 7000 + n)
        problem = build_brevantis(inst)
        times = []
        for _ in range(solves):
            start = time.perf_counter()
            brevantis.Solver().solve(problem)
            times.append(time.perf_counter() - start)
        scaling[inst.name] = statistics.median(times)
    gc.enable()
    return {
        "module": brevantis.__file__,
        "tiny": {name: statistics.median(values) for name, values in samples.items()},
        "scaling": scaling,
    }


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("pythons", nargs="*", metavar="PYTHON")
    parser.add_argument("--repeats", type=int, default=7)
    parser.add_argument("--rounds", type=int, default=5, help="tiny-model rounds per repeat")
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        print(json.dumps(measure(args.rounds)))
        return 0
    if len(args.pythons) != 2:
        parser.error("give two interpreters")

    runs: dict[str, list[dict]] = {python: [] for python in args.pythons}
    for repeat in range(args.repeats):
        order = args.pythons if repeat % 2 == 0 else args.pythons[::-1]
        for python in order:
            child = subprocess.run(
                [python, __file__, "--child", "--rounds", str(args.rounds)],
                capture_output=True, text=True, check=True,
            )
            runs[python].append(json.loads(child.stdout))
        print(f"[compare] repeat {repeat + 1} of {args.repeats}", file=sys.stderr, flush=True)
    a, b = (runs[python] for python in args.pythons)
    print(f"A: {a[0]['module']}\nB: {b[0]['module']}")
    print(f"{args.repeats} repeats, interleaved; B's time / A's time\n")

    for figure, unit in (("tiny", "us"), ("scaling", "s")):
        print(f"{figure}: instance, A median {unit}, B median {unit}, B/A")
        ratios = []
        for name in a[0][figure]:
            ta = statistics.median(run[figure][name] for run in a)
            tb = statistics.median(run[figure][name] for run in b)
            ratios.append(tb / ta)
            print(f"  {name:22} {ta:12.4g} {tb:12.4g} {tb / ta:7.3f}")
        print(f"  median over instances: {statistics.median(ratios):.3f} "
              f"(min {min(ratios):.3f}, max {max(ratios):.3f})")
    per_repeat = [
        statistics.median(rb["tiny"][name] / ra["tiny"][name] for name in ra["tiny"])
        for ra, rb in zip(a, b)
    ]
    print("tiny, each repeat's median B/A over the family: "
          + " ".join(f"{r:.3f}" for r in per_repeat))
    return 0


if __name__ == "__main__":
    sys.exit(main())

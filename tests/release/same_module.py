"""Checks that two builds of the module behave the same, byte for byte: the
development build (gcc, libstdc++) and the release wheel's (zig's clang,
libc++), each in its own interpreter.

  python tests/release/same_module.py PYTHON_A PYTHON_B [--models N]

Every example runs through both and must print the same, traces included;
the only lines set aside are the parameter sweep's two wall-clock times.
Then N seeded random models (bench/instances.py's mixed models, default
300) and the benchmark's small and scaling models up to 300 variables are
solved with the trace on in a child of each interpreter, which writes each
model's status, objective and values (float.hex, so bit for bit) after its
trace on file descriptor 1: the two outputs must be the same but for the
"Solve Time:" lines, the node counts included (the trace's "Nodes
processed:" line). Exits non-zero and shows the first difference otherwise.
"""

from __future__ import annotations

import argparse
import difflib
import re
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"
# How each example runs here, as tests/python/test_examples.py runs it; the
# search-tree tool writes dot's source, which is compared too.
EXAMPLE_RUNS = {
    "production_plan.py": [[], ["--quiet"]],
    "knapsack.py": [[]],
    "assignment.py": [[]],
    "parameter_sweep.py": [["--workers", "2"]],
    "search_tree.py": [["--example", "production_plan", "-o", "tree.dot"]],
}
# Wall-clock figures, which no two runs share.
TIMES = [re.compile(rb"^Solve Time: .*$", re.M),
         re.compile(rb"^(one process: |\d+ worker processes: ).*$", re.M)]


def without_times(output: bytes) -> bytes:
    for pattern in TIMES:
        output = pattern.sub(lambda m: m.group(1) if m.groups() else b"", output)
    return output


def first_difference(a: bytes, b: bytes, names: tuple[str, str]) -> str:
    lines = difflib.unified_diff(
        a.decode(errors="replace").splitlines(),
        b.decode(errors="replace").splitlines(),
        *names,
        lineterm="",
        n=3,
    )
    return "\n".join(list(lines)[:40])


def run_example(python: str, name: str, args: list[str]) -> bytes:
    with tempfile.TemporaryDirectory() as cwd:
        run = subprocess.run(
            [python, str(EXAMPLES / name), *args], cwd=cwd, capture_output=True, timeout=600
        )
        written = b"".join(
            b"--- " + path.name.encode() + b"\n" + path.read_bytes()
            for path in sorted(Path(cwd).iterdir())
        )
    return b"exit %d\n" % run.returncode + run.stdout + written


def compare_examples(pythons: tuple[str, str]) -> tuple[int, list[str]]:
    found = {path.name for path in EXAMPLES.glob("*.py")}
    if found != EXAMPLE_RUNS.keys():
        return 0, [f"examples without a run here, or runs without an example: {found ^ EXAMPLE_RUNS.keys()}"]
    compared, failures = 0, []
    for name, runs in EXAMPLE_RUNS.items():
        for args in runs:
            a, b = (without_times(run_example(python, name, args)) for python in pythons)
            label = " ".join([name, *args])
            if not a.startswith(b"exit 0\n"):
                failures.append(f"{label} failed:\n{a.decode(errors='replace')[-2000:]}")
            elif a != b:
                failures.append(f"{label} differs:\n{first_difference(a, b, pythons)}")
            compared += 1
    return compared, failures


def solve_models(count: int) -> None:
    """The child: every model solved with the trace on, results after it."""
    sys.path.insert(0, str(ROOT / "bench"))
    import brevantis
    import instances
    from brevantis_model import build_brevantis

    models = instances.tiny_family() + [instances.mixed_model(seed) for seed in range(count)]
    models += [instances.sparse_milp(n, 7000 + n) for n in (100, 300)]
    print(f"module {brevantis.__file__}", flush=True)
    solver = brevantis.Solver()
    solver.set_verbose(True)
    for inst in models:
        print(f"=== {inst.name}")
        solution = solver.solve(build_brevantis(inst))
        values = " ".join(value.hex() for value in solution.get_values())
        print(f"status {int(solution.get_status())} objective "
              f"{solution.get_objective_value().hex()} values {values}")
    sys.stdout.flush()


def compare_models(pythons: tuple[str, str], count: int) -> tuple[int, list[str]]:
    outputs = []
    for python in pythons:
        run = subprocess.run(
            [python, __file__, "--solve", str(count)], capture_output=True, timeout=1800
        )
        if run.returncode != 0:
            return 0, [f"{python} could not solve the models:\n{run.stderr.decode()[-2000:]}"]
        module, _, rest = run.stdout.partition(b"\n")
        outputs.append((module, without_times(rest)))
    (module_a, a), (module_b, b) = outputs
    if module_a == module_b:
        return 0, [f"both interpreters load the same module: {module_a.decode()}"]
    models = len(re.findall(rb"^=== ", a, re.M))
    nodes = re.findall(rb"^Nodes processed: \d+$", a, re.M)
    if models != count + 26 or len(nodes) != models:
        return 0, [f"expected {count + 26} solves, each with its node count, got {models}"]
    if a != b:
        return 0, [f"the models' results or traces differ:\n{first_difference(a, b, pythons)}"]
    return models, []


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("pythons", nargs="*", metavar="PYTHON")
    parser.add_argument("--models", type=int, default=300, help="random models (default 300)")
    parser.add_argument("--solve", type=int, help=argparse.SUPPRESS)  # the child
    args = parser.parse_args()
    if args.solve is not None:
        solve_models(args.solve)
        return 0
    if len(args.pythons) != 2:
        parser.error("give two interpreters")
    pythons = tuple(str(Path(python).absolute()) for python in args.pythons)

    examples, failures = compare_examples(pythons)
    models, model_failures = compare_models(pythons, args.models)
    failures += model_failures
    for failure in failures:
        print(failure, file=sys.stderr)
    if failures:
        return 1
    print(f"same output from both builds: {examples} example runs, {models} models "
          "(status, objective, values bit for bit, node counts and traces)")
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""The branch-and-bound over the exact LP (brevantis_tools._lp.Tree) beside highspy's MIP, in one run.

Tiny random models (``tiny_model`` of bench/portfolio.py, 2 to 9 variables):
the share of those HiGHS solves that the tree proves optimal, and the
median and 99th-percentile seconds of each, the model's build included
(for the tree: the conversion from a Model and the Tree; for HiGHS:
``highs_of``'s build and run). Then the public models in tests/data/models
at a time limit: the tree's status, gap and seconds beside HiGHS', every
point checked against highspy's reading of the file.

Run: python bench/branch_bound.py [--tiny 3000] [--time-limit 20] [--out FILE]
"""

from __future__ import annotations

import argparse
import math
import statistics
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import real_models  # noqa: E402
from portfolio import highs_of, tiny_model  # noqa: E402

from brevantis_tools import _lp  # noqa: E402
from brevantis_tools.model import Model  # noqa: E402
from brevantis_tools.mps import read_mps  # noqa: E402

INF = math.inf


def tree_of(model: Model, **options) -> tuple[_lp.Tree, float]:
    """The model as the tree takes it (a minimisation; binaries within
    0..1), and the sign that turns its objective back."""
    sign = -1.0 if model.sense == "MAXIMIZE" else 1.0
    rows, cols, values, row_lower, row_upper = [], [], [], [], []
    for i, row in enumerate(model.rows):
        row_lower.append(row.rhs if row.sense != "LESS_EQUAL" else -INF)
        row_upper.append(row.rhs if row.sense != "GREATER_EQUAL" else INF)
        for j, a in dict(row.coefficients).items():
            rows.append(i)
            cols.append(j)
            values.append(a)
    lower = [max(v.lower, 0.0) if v.kind == "BINARY" else v.lower for v in model.variables]
    upper = [min(v.upper, 1.0) if v.kind == "BINARY" else v.upper for v in model.variables]
    tree = _lp.Tree(
        len(model.variables), len(model.rows), [sign * v.objective for v in model.variables], lower, upper,
        row_lower, row_upper, rows, cols, values, [v.kind != "CONTINUOUS" for v in model.variables],
        sign * model.objective_constant, **options,
    )
    return tree, sign


def percentile(values: list[float], q: float) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))]


def tiny_table(count: int) -> str:
    ours, theirs = [], []
    solved = proven = wrong = 0
    for seed in range(count):
        model = tiny_model(seed)
        start = time.perf_counter()
        tree, sign = tree_of(model)
        answer = tree.solve(time_limit=60.0)
        ours.append(time.perf_counter() - start)
        start = time.perf_counter()
        _, optimum = highs_of(model)
        theirs.append(time.perf_counter() - start)
        if optimum is not None:
            solved += 1
            if answer["status"] == "optimal":
                proven += 1
                if abs(sign * answer["objective"] - optimum) > 1e-6 * max(1.0, abs(optimum)):
                    wrong += 1
    ratio = statistics.median(theirs) / statistics.median(ours)
    return "\n".join(
        [
            f"{count} tiny random models (seeds 0 to {count - 1}); HiGHS proves an optimum on {solved}.\n",
            "| way | proven optimal | wrong | median | 99th percentile |",
            "|---|---|---|---|---|",
            f"| the tree, build included | {proven} of {solved} ({100 * proven / solved:.2f}%) | {wrong} | "
            f"{1e6 * statistics.median(ours):.0f} µs | {1e6 * percentile(ours, 0.99):.0f} µs |",
            f"| highspy, build and run | {solved} of {solved} | | {1e6 * statistics.median(theirs):.0f} µs | "
            f"{1e6 * percentile(theirs, 0.99):.0f} µs |",
            "",
            f"Median ratio: the tree {ratio:.1f} times faster.",
        ]
    )


def models_table(paths: list[Path], limit: float) -> str:
    lines = [
        "| model | tree status | tree objective | tree bound | gap | seconds | HiGHS status | HiGHS objective | seconds |",
        "|---|---|---|---|---|---|---|---|---|",
    ]
    proven = false = 0
    for path in paths:
        model = read_mps(path)
        start = time.perf_counter()
        tree, sign = tree_of(model)
        answer = tree.solve(time_limit=limit)
        seconds = time.perf_counter() - start
        highs = real_models.solve_highs(path, limit)
        objective = sign * answer["objective"] if answer["x"] is not None else None
        bound = sign * answer["bound"]
        if answer["x"] is not None:
            worst = real_models.violation(real_models.read_model(path), answer["x"])
            assert worst <= 1.0, f"{path.name}: the tree's point breaks the model ({worst})"
        if answer["status"] in ("optimal", "infeasible"):
            proven += 1
            if highs.proven:
                if answer["status"] == "infeasible":
                    false += highs.status != "Infeasible"
                else:
                    false += abs(objective - highs.objective) > 1e-6 * max(1.0, abs(highs.objective))
        shown = "" if objective is None else f"{objective:.10g}"
        gap = "" if not math.isfinite(answer["gap"]) else f"{100 * answer['gap']:.4g}%"
        lines.append(
            f"| {path.stem} | {answer['status']} | {shown} | {bound:.10g} | {gap} | {seconds:.2f} | "
            f"{highs.status} | {highs.objective:.10g} | {highs.seconds:.2f} |"
        )
        print(lines[-1], flush=True)
    lines += ["", f"{proven} of {len(paths)} proven by the tree, {false} of them against HiGHS' answer."]
    return "\n".join(lines)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tiny", type=int, default=3000, help="tiny random models")
    parser.add_argument("--time-limit", type=float, default=20.0, help="seconds a public model, each way")
    parser.add_argument("--models", type=Path, default=real_models.MODELS)
    parser.add_argument("--out", type=Path, help="also write the report here")
    args = parser.parse_args()
    parts = [("Tiny random models", tiny_table(args.tiny))]
    print(parts[-1][1], flush=True)
    parts.append((f"The public models at a {args.time_limit:g} s limit",
                  models_table(sorted(args.models.glob("*.mps")), args.time_limit)))
    print(parts[-1][1], flush=True)
    if args.out:
        command = " ".join(["python", "bench/branch_bound.py", *sys.argv[1:]])
        text = "\n\n".join(f"### {title}\n\n{body}" for title, body in parts)
        args.out.write_text(f"# The branch-and-bound beside highspy\n\n(`{command}`, one run.)\n\n{text}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())

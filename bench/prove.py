"""Proven answers through brevantis_tools.solve beside highspy, in one run.

Tiny LPs (bench/lp.py's generator, every bound shape and row sense): the
default ``solve(model)``, the Model's build included, against highspy's
build and run; medians and the ratio, and every status checked against
HiGHS'. Tiny random MILPs (bench/portfolio.py's ``tiny_model``): the share
of those HiGHS solves that ``solve(model)`` proves optimal, wrong proofs,
invalid points, and the median and 99th-percentile time, the build
included on both sides (from the Model: our solve() takes it as it is,
highspy is built from it). Then the public models in tests/data/models at a
time limit: status, objective, bound, gap, seconds and proven, every point
checked against the model and highspy's reading of the file, and beside them the gap of
``portfolio=True`` with polish (``prove=False``, the same limit) to the best
bound known (the proving solve's or HiGHS' optimum).

Run: .venv/bin/python bench/prove.py [--tiny 3000] [--tiny-lps 300] [--time-limit 20] [--out FILE]
"""

from __future__ import annotations

import argparse
import math
import random
import statistics
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import real_models  # noqa: E402
from lp import highs, tiny_lp  # noqa: E402
from portfolio import highs_of, tiny_model  # noqa: E402

from brevantis_tools.check import violation  # noqa: E402
from brevantis_tools.model import Model  # noqa: E402
from brevantis_tools.mps import read_mps  # noqa: E402
from brevantis_tools.solve import solve  # noqa: E402

INF = math.inf


def percentile(values: list[float], q: float) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))]


def model_of_lp(cost, rows, row_lower, row_upper, lower, upper) -> Model:
    model = Model("lp", "MINIMIZE")
    for j, c in enumerate(cost):
        model.add_variable(f"x{j}", "CONTINUOUS", lower[j], upper[j], float(c))
    for i, row in enumerate(rows):
        terms = [(j, a) for j, a in enumerate(row) if a]
        if row_lower[i] == row_upper[i]:
            model.add_row(f"r{i}", "EQUAL", row_lower[i], terms)
            continue
        if row_lower[i] > -INF:
            model.add_row(f"r{i}g", "GREATER_EQUAL", row_lower[i], terms)
        if row_upper[i] < INF:
            model.add_row(f"r{i}l", "LESS_EQUAL", row_upper[i], terms)
    return model


def best_of(call, repeats: int):
    times, answer = [], None
    for _ in range(repeats):
        start = time.perf_counter()
        answer = call()
        times.append(time.perf_counter() - start)
    return min(times), answer


def lp_table(count: int, repeats: int) -> str:
    rng = random.Random(20261218)
    lps = [tiny_lp(rng) for _ in range(count)]
    # Each side over every model in turn, not one model each by turns: the
    # threads HiGHS leaves spinning after a run would slow the next solve of
    # ours on a machine with few cores.
    ours, answers = zip(*(best_of(lambda: solve(model_of_lp(*lp)), repeats) for lp in lps))
    theirs, peers = zip(*(best_of(lambda: highs(*lp), repeats) for lp in lps))
    disagree = 0
    for result, (status, objective) in zip(answers, peers):
        said = {"OPTIMAL": "optimal", "INFEASIBLE": "infeasible", "UNBOUNDED": "unbounded"}.get(result.status)
        if status == "Primal infeasible or unbounded":
            status = said if said in ("infeasible", "unbounded") else status
        if said != status or not result.proven or (
            said == "optimal" and abs(result.objective - objective) > 1e-7 * (1 + abs(objective))
        ):
            disagree += 1
    ratio = statistics.median(theirs) / statistics.median(ours)
    return "\n".join([
        f"{count} tiny LPs (bench/lp.py's generator), build included, best of {repeats} each; "
        f"{disagree} answers disagree with highspy's or are unproven.\n",
        "| way | median | 99th percentile |",
        "|---|---|---|",
        f"| `solve(model)` | {1e6 * statistics.median(ours):.1f} µs | {1e6 * percentile(ours, 0.99):.1f} µs |",
        f"| highspy, build and run | {1e6 * statistics.median(theirs):.1f} µs | "
        f"{1e6 * percentile(theirs, 0.99):.1f} µs |",
        "",
        f"Median ratio: `solve(model)` {ratio:.1f} times faster.",
    ])


def timed(call, models):
    times, answers = [], []
    for model in models:
        start = time.perf_counter()
        answers.append(call(model))
        times.append(time.perf_counter() - start)
    return times, answers


def tiny_table(count: int) -> str:
    models = [tiny_model(seed) for seed in range(count)]
    # Each side over every model in turn, as in lp_table.
    ours, results = timed(solve, models)
    theirs, peers = timed(highs_of, models)
    solved = proven = wrong = invalid = false_infeasible = 0
    for model, result, (_, optimum) in zip(models, results, peers):
        if result.values is not None and violation(model, result.values) is not None:
            invalid += 1
        if optimum is not None:
            solved += 1
            if result.proven and result.status == "OPTIMAL":
                proven += 1
                wrong += abs(result.objective - optimum) > 1e-6 * max(1.0, abs(optimum))
            false_infeasible += result.status == "INFEASIBLE"
    ratio = statistics.median(theirs) / statistics.median(ours)
    return "\n".join([
        f"{count} tiny random models (seeds 0 to {count - 1}); HiGHS proves an optimum on {solved}.\n",
        "| way | proven optimal | wrong | INFEASIBLE where HiGHS has an optimum | invalid points | median | "
        "99th percentile |",
        "|---|---|---|---|---|---|---|",
        f"| `solve(model)`, build included | {proven} of {solved} ({100 * proven / solved:.2f}%) | {wrong} | "
        f"{false_infeasible} | {invalid} | {1e6 * statistics.median(ours):.0f} µs | "
        f"{1e6 * percentile(ours, 0.99):.0f} µs |",
        f"| highspy, build and run | {solved} of {solved} | | | | {1e6 * statistics.median(theirs):.0f} µs | "
        f"{1e6 * percentile(theirs, 0.99):.0f} µs |",
        "",
        f"Median ratio: `solve(model)` {ratio:.1f} times faster.",
    ])


def gap_to(objective: float | None, bound: float | None) -> float | None:
    if objective is None or bound is None or not math.isfinite(bound):
        return None
    return abs(objective - bound) / max(1.0, abs(objective))


def shown_gap(gap: float | None) -> str:
    return "" if gap is None else f"{100 * gap:.4g}%"


def models_table(paths: list[Path], limit: float, portfolio: bool) -> str:
    head = "| model | status | objective | bound | gap | seconds | proven | HiGHS | HiGHS s |"
    rule = "|---|---|---|---|---|---|---|---|---|"
    if portfolio:
        head += " portfolio+polish objective | its gap | seconds |"
        rule += "---|---|---|"
    lines = [head, rule]
    proven = false = bounded = beaten = over = 0
    for path in paths:
        model = read_mps(path)
        start = time.perf_counter()
        result = solve(model, time_limit=limit)
        seconds = time.perf_counter() - start
        over += seconds > limit + 1.0
        highs = real_models.solve_highs(path, limit)
        if result.values is not None:
            # The package's own check (1e-6 relative), on highspy's reading of the file too.
            assert violation(model, result.values) is None, path.name
            worst = real_models.violation(real_models.read_model(path), result.values)
            assert worst <= 1.0, f"{path.name}: the point breaks highspy's reading ({worst})"
        bounded += result.bound is not None or (result.proven and result.status != "OPTIMAL")
        if result.proven:
            proven += 1
            if highs.proven:
                if result.status == "INFEASIBLE":
                    false += highs.status != "Infeasible"
                else:
                    false += abs(result.objective - highs.objective) > 1e-6 * max(1.0, abs(highs.objective))
        objective = "" if result.objective is None else f"{result.objective:.10g}"
        bound = "" if result.bound is None else f"{result.bound:.10g}"
        line = (f"| {path.stem} | {result.status} | {objective} | {bound} | {shown_gap(result.gap)} | "
                f"{seconds:.2f} | {result.proven} | {highs.status} {highs.objective:.10g} | {highs.seconds:.2f} |")
        if portfolio:
            start = time.perf_counter()
            other = solve(read_mps(path), portfolio=True, prove=False, time_limit=limit)
            other_seconds = time.perf_counter() - start
            best_bound = result.bound if result.bound is not None else (highs.objective if highs.proven else None)
            theirs = gap_to(other.objective, best_bound)
            ours = result.gap if not result.proven else 0.0
            if theirs is not None and (ours is None or ours > theirs):
                beaten += 1
            shown = "" if other.objective is None else f"{other.objective:.10g}"
            line += f" {shown} | {shown_gap(theirs)} | {other_seconds:.2f} |"
        lines.append(line)
        print(line, flush=True)
    lines += ["", f"{proven} of {len(paths)} proven, {false} of them against HiGHS' answer; a bound (or a "
              f"proof without one) on {bounded}; {over} past the limit by more than 1 s."]
    if portfolio:
        lines.append(f"portfolio+polish's gap below the proving solve's on {beaten}.")
    return "\n".join(lines)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tiny", type=int, default=3000, help="tiny random MILPs")
    parser.add_argument("--tiny-lps", type=int, default=300, help="tiny LPs")
    parser.add_argument("--repeats", type=int, default=5, help="repeats per tiny LP")
    parser.add_argument("--time-limit", type=float, default=20.0, help="seconds a public model, each way")
    parser.add_argument("--no-portfolio", action="store_true", help="leave out portfolio+polish's column")
    parser.add_argument("--models", type=Path, default=real_models.MODELS)
    parser.add_argument("--out", type=Path, help="also write the report here")
    args = parser.parse_args()
    parts = [("Tiny LPs", lp_table(args.tiny_lps, args.repeats))]
    print(parts[-1][1], flush=True)
    parts.append(("Tiny random models", tiny_table(args.tiny)))
    print(parts[-1][1], flush=True)
    if args.time_limit > 0:
        parts.append((f"The public models at a {args.time_limit:g} s limit",
                      models_table(sorted(args.models.glob("*.mps")), args.time_limit, not args.no_portfolio)))
        print(parts[-1][1], flush=True)
    if args.out:
        command = " ".join(["python", "bench/prove.py", *sys.argv[1:]])
        text = "\n\n".join(f"### {title}\n\n{body}" for title, body in parts)
        args.out.write_text(f"# Proven answers through solve() beside highspy\n\n(`{command}`, one run.)\n\n{text}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())

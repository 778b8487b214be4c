"""Plain solves against portfolios on the public MPS models, with HiGHS' optimum beside.

For each model in tests/data/models: the plain solve (brevantis_tools.solve
in this process, the settings a Python user has), then the portfolio's
members (brevantis_tools.portfolio, the recommended set) with a cap per
member and a time limit over them all, and HiGHS (real_models.py) for the
optimum. Every point a member reports, mapped back, goes through the
package's check and then, independently, through real_models.violation on
highspy's reading of the file: a point the package accepted and highspy's
check rejects counts as invalid.

The best of the first k members gives the portfolio of k members without
running it again: its cost is the sum of those members' solve seconds
(what it takes on one core), against the plain solve's. Nothing here is
tuned to these models; they only measure.

Run: python bench/portfolio.py [--out bench/portfolio.md]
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

from brevantis_tools.mps import read_mps  # noqa: E402
from brevantis_tools.portfolio import RECOMMENDED, members, solve_members  # noqa: E402
from brevantis_tools.solve import solve  # noqa: E402

AGREE = real_models.AGREE
SIZES = (1, 2, 4, 8, 16, 32)


def gap(objective: float | None, optimum: float, sense: str) -> float | None:
    if objective is None or not math.isfinite(optimum):
        return None
    sign = -1.0 if sense == "MAXIMIZE" else 1.0
    return sign * (objective - optimum) / max(1.0, abs(optimum))


def best(found: list, sense: str):
    sign = -1.0 if sense == "MAXIMIZE" else 1.0
    return min(found, key=lambda m: (sign * m.objective, m.index)) if found else None


def measure(path: Path, count: int, cap: float, limit: float, workers: int | None, highs_limit: float) -> dict:
    model = read_mps(path)
    lp = real_models.read_model(path)
    highs = real_models.solve_highs(path, highs_limit)
    start = time.perf_counter()
    plain = solve(model)
    plain_seconds = time.perf_counter() - start
    start = time.perf_counter()
    runs = solve_members(
        model, members(count), solve_one=solve, member_time_limit=cap, time_limit=limit, workers=workers
    )
    wall = time.perf_counter() - start
    invalid = sum(m.point is not None and real_models.violation(lp, m.point) > 1.0 for m in runs)
    if plain.values is not None and real_models.violation(lp, plain.values) > 1.0:
        invalid += 1
    optimum = highs.objective if highs.proven else math.nan
    curve = {}
    for k in SIZES:
        if k > count:
            break
        first = [m for m in runs[:k] if m.point is not None]
        winner = best(first, model.sense)
        g = gap(winner.objective if winner else None, optimum, model.sense)
        curve[k] = {
            "point": winner is not None,
            "optimum": g is not None and abs(g) <= AGREE,
            "seconds": sum(m.seconds for m in runs[:k]),
        }
    winner = best([m for m in runs if m.point is not None], model.sense)
    return {
        "name": path.stem,
        "sense": model.sense,
        "highs": highs,
        "optimum": optimum,
        "plain": plain,
        "plain_seconds": plain_seconds,
        "plain_gap": gap(plain.objective, optimum, model.sense),
        "winner": winner,
        "gap": gap(winner.objective if winner else None, optimum, model.sense),
        "wall": wall,
        "curve": curve,
        "invalid": invalid,
        "dropped": sum(m.rejected is not None for m in runs),
        "finders": sum(m.point is not None for m in runs),
    }


def report(rows: list[dict], count: int, cap: float, limit: float, workers: int | None) -> str:
    # Three narrow tables rather than one wide one: each fits the docs' column.
    def is_optimum(g):
        return g is not None and abs(g) <= AGREE

    def answer(objective, g):
        if objective is None:
            return "no point"
        text = real_models.number(objective)
        if is_optimum(g):
            return f"{text} (optimum)"
        return text if g is None else f"{text} ({g:+.0%})"

    answers = [
        f"| model | HiGHS optimum | plain | portfolio ({count}) | found by member |",
        "|---|---|---|---|---|",
    ]
    costs = ["| model | plain s | portfolio s | time ratio | members with a point |", "|---|---|---|---|---|"]
    names: dict[int, set[str]] = {}
    for r in rows:
        w = r["winner"]
        plain = r["plain"]
        optimum = "infeasible" if r["highs"].status == "Infeasible" else real_models.number(r["optimum"])
        if w is not None:
            names.setdefault(w.index, set()).add(w.reformed.name)
        cells = [
            r["name"], optimum, answer(plain.objective if plain.values is not None else None, r["plain_gap"]),
            answer(w.objective if w is not None else None, r["gap"]), "-" if w is None else str(w.index),
        ]  # fmt: skip
        answers.append("| " + " | ".join(cells) + " |")
        ratio = f"{r['wall'] / max(r['plain_seconds'], 1e-3):,.0f}x"
        cells = [r["name"], f"{r['plain_seconds']:.3f}", f"{r['wall']:.2f}", ratio, f"{r['finders']} of {count}"]
        costs.append("| " + " | ".join(cells) + " |")
    legend = ["| member | reformulation |", "|---|---|"]
    legend += [f"| {k} | {'; '.join(sorted(names[k]))} |" for k in sorted(names)]

    plain_points = sum(r["plain"].values is not None for r in rows)
    plain_optima = sum(is_optimum(r["plain_gap"]) for r in rows)
    points = sum(r["winner"] is not None for r in rows)
    optima = sum(is_optimum(r["gap"]) for r in rows)
    invalid = sum(r["invalid"] for r in rows)
    dropped = sum(r["dropped"] for r in rows)
    plain_total = sum(r["plain_seconds"] for r in rows)
    wall_total = sum(r["wall"] for r in rows)
    ratio = statistics.median(r["wall"] / max(r["plain_seconds"], 1e-3) for r in rows)
    summary = (
        f"Plain: a point on {plain_points} of {len(rows)} models, the optimum on {plain_optima}, "
        f"{plain_total:.1f} s in all. Portfolio of {count}: a point on {points}, the optimum on "
        f"{optima}, {wall_total:.1f} s in all, a median time ratio of {ratio:,.0f}x; {invalid} "
        f"invalid points (checked by highspy's reading), {dropped} member points dropped by the "
        "package's check."
    )
    curve_lines = [
        "| members | models with a point | optima | member seconds in all | against plain |",
        "|---|---|---|---|---|",
    ]
    for k in SIZES:
        if k > count:
            break
        pts = sum(r["curve"][k]["point"] for r in rows)
        opt = sum(r["curve"][k]["optimum"] for r in rows)
        secs = sum(r["curve"][k]["seconds"] for r in rows)
        curve_lines.append(f"| {k} | {pts} | {opt} | {secs:.1f} | {secs / max(plain_total, 1e-3):.1f}x |")
    workers_text = "one worker process per core" if workers is None else f"{workers} worker processes"
    return "\n".join(
        [
            f"Each model: the plain solve in this process; the portfolio of {count} members "
            f"(member 0 the model as given) on {workers_text}, each member "
            f"capped at {cap:g} s except the model as given, {limit:g} s over all; HiGHS "
            f"(60 s, no gap tolerance) for the optimum. A percentage is how much worse than "
            f"HiGHS' optimum, relative to max(1, |optimum|).\n",
            "\n".join(answers),
            "",
            summary,
            "",
            "The members that found the best points:\n",
            "\n".join(legend),
            "",
            "What it costs: wall seconds, and the portfolio's against the plain solve's (at least 1 ms):\n",
            "\n".join(costs),
            "",
            "The first k members of the same runs (cost: their solve seconds added up, what one "
            "core spends):\n",
            "\n".join(curve_lines),
        ]
    )

def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--models", type=Path, default=real_models.MODELS)
    parser.add_argument("--members", type=int, default=RECOMMENDED)
    parser.add_argument("--member-time-limit", type=float, default=2.0)
    parser.add_argument("--time-limit", type=float, default=30.0, help="seconds over a model's members")
    parser.add_argument("--workers", type=int, default=None)
    parser.add_argument("--highs-time-limit", type=float, default=60.0)
    parser.add_argument("--out", type=Path, help="also write the report here")
    args = parser.parse_args()
    rows = []
    for path in sorted(args.models.glob("*.mps")):
        rows.append(
            measure(path, args.members, args.member_time_limit, args.time_limit, args.workers, args.highs_time_limit)
        )
        print(f"{path.stem}: done", file=sys.stderr, flush=True)
    text = report(rows, args.members, args.member_time_limit, args.time_limit, args.workers)
    print(text)
    if args.out:
        command = " ".join(["python", "bench/portfolio.py", *sys.argv[1:]])
        args.out.write_text(
            f"# Portfolio against plain solves on the public models\n\n(`{command}`, one run.)\n\n{text}\n"
        )
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Plain solves, portfolios and polish on the public MPS models and on tiny random models, with HiGHS beside.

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

Then the three ways a user asks for a point, on the same models: plain,
``portfolio=True``, and ``portfolio=True, polish=True``, each through
``solve`` with the same time limit: points, optima, the median gap to HiGHS
and the seconds. And a table of tiny random models (2 to 9 variables, a
fixed seed) solved the same three ways, each point checked by highspy's
reading and held to 1e-7, with the share of the feasible ones (by HiGHS)
whose optimum each way reaches.

Run: python bench/portfolio.py [--out bench/portfolio.md] [--tiny 3000]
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

from brevantis_tools.model import Model  # noqa: E402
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
        model, members(count), member_time_limit=cap, time_limit=limit, workers=workers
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

WAYS = {
    "plain": {},
    "portfolio": {"portfolio": True, "polish": False},
    "portfolio + polish": {"portfolio": True, "polish": True},
}


def ways_on_models(paths: list[Path], limit: float, highs_limit: float) -> str:
    """Each way through solve() with ``limit`` seconds on each public model."""
    totals = {way: {"points": 0, "optima": 0, "gaps": [], "seconds": 0.0, "invalid": 0} for way in WAYS}
    lines = ["| model | HiGHS optimum | " + " | ".join(WAYS) + " |", "|---" * (len(WAYS) + 2) + "|"]
    for path in paths:
        model = read_mps(path)
        lp = real_models.read_model(path)
        highs = real_models.solve_highs(path, highs_limit)
        optimum = highs.objective if highs.proven else math.nan
        cells = [path.stem, "infeasible" if highs.status == "Infeasible" else real_models.number(optimum)]
        for way, options in WAYS.items():
            start = time.perf_counter()
            result = solve(model, time_limit=limit, **options)
            seconds = time.perf_counter() - start
            t = totals[way]
            t["seconds"] += seconds
            if result.values is None:
                cells.append(f"- ({seconds:.1f} s)")
                continue
            t["points"] += 1
            t["invalid"] += real_models.violation(lp, result.values) > 1.0
            g = gap(result.objective, optimum, model.sense)
            if g is not None:
                t["gaps"].append(g)
            t["optima"] += g is not None and abs(g) <= AGREE
            text = real_models.number(result.objective)
            mark = "optimum" if g is not None and abs(g) <= AGREE else ("" if g is None else f"{g:+.0%}")
            cells.append(f"{text} ({mark}, {seconds:.1f} s)" if mark else f"{text} ({seconds:.1f} s)")
        lines.append("| " + " | ".join(cells) + " |")
        print(f"{path.stem}: ways done", file=sys.stderr, flush=True)
    summary = ["| way | points | optima | median gap | seconds in all | invalid |", "|---|---|---|---|---|---|"]
    for way, t in totals.items():
        median = f"{statistics.median(t['gaps']):+.1%}" if t["gaps"] else "-"
        summary.append(
            f"| {way} | {t['points']} of {len(paths)} | {t['optima']} | {median} | {t['seconds']:.1f} | {t['invalid']} |"
        )
    return "\n".join(
        [
            f"Each way through `solve(model, time_limit={limit:g}, ...)`; a percentage is how much worse "
            "than HiGHS' optimum, relative to max(1, |optimum|), then the wall seconds.\n",
            "\n".join(lines),
            "",
            "\n".join(summary),
        ]
    )


def tiny_model(seed: int) -> Model:
    """A random model of 2 to 9 variables, kinds, senses and signs mixed,
    some bounds infinite."""
    import random

    rng = random.Random(seed)
    model = Model(f"tiny{seed}", rng.choice(["MINIMIZE", "MAXIMIZE"]))
    n = rng.randint(2, 9)
    for k in range(n):
        kind = rng.choice(["INTEGER", "INTEGER", "BINARY", "CONTINUOUS"])
        lower = rng.choice([0.0, 0.0, -5.0, -math.inf])
        upper = rng.choice([10.0, 4.0, 20.0, math.inf])
        model.add_variable(f"x{k}", kind, lower, upper, float(rng.randint(-9, 9)))
    for r in range(rng.randint(1, 6)):
        columns = rng.sample(range(n), rng.randint(1, n))
        coefficients = [(k, float(rng.choice([-5, -3, -2, -1, 1, 1, 2, 3, 4, 7]))) for k in columns]
        sense = rng.choice(["LESS_EQUAL", "LESS_EQUAL", "GREATER_EQUAL", "EQUAL"])
        model.add_row(f"r{r}", sense, float(rng.randint(-10, 30)), coefficients)
    return model


def highs_of(model: Model):
    """The model in highspy, and HiGHS' proven optimum (None: infeasible,
    unbounded or not proven)."""
    import highspy
    import numpy as np

    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.setOptionValue("mip_rel_gap", 0.0)
    n = len(model.variables)
    h.addVars(n, np.array([v.lower for v in model.variables]), np.array([v.upper for v in model.variables]))
    idx = np.arange(n, dtype=np.int32)
    sign = -1.0 if model.sense == "MAXIMIZE" else 1.0
    h.changeColsCost(n, idx, np.array([sign * v.objective for v in model.variables]))
    kinds = [highspy.HighsVarType.kContinuous if v.kind == "CONTINUOUS" else highspy.HighsVarType.kInteger for v in model.variables]
    h.changeColsIntegrality(n, idx, np.array(kinds))
    for k, v in enumerate(model.variables):
        if v.kind == "BINARY":
            h.changeColBounds(k, max(v.lower, 0.0), min(v.upper, 1.0))
    inf = highspy.kHighsInf
    for row in model.rows:
        low = row.rhs if row.sense in ("GREATER_EQUAL", "EQUAL") else -inf
        high = row.rhs if row.sense in ("LESS_EQUAL", "EQUAL") else inf
        terms = dict(row.coefficients)
        h.addRow(low, high, len(terms), np.array(list(terms), dtype=np.int32), np.array(list(terms.values())))
    h.run()
    optimum = None
    if h.getModelStatus() == highspy.HighsModelStatus.kOptimal:
        optimum = sign * h.getInfo().objective_function_value + model.objective_constant
    return h.getLp(), optimum


def tiny_table(count: int, seed: int) -> str:
    from brevantis_tools.clean import CLEAN, residual

    ways = {"plain": {}, **{w: o for w, o in WAYS.items() if w != "plain"}, "plain + polish": {"polish": True}}
    stats = {way: {"points": 0, "optima": 0, "invalid": 0, "loose": 0, "seconds": []} for way in ways}
    feasible = 0
    for k in range(count):
        model = tiny_model(seed + k)
        lp, optimum = highs_of(model)
        if optimum is None:
            continue
        feasible += 1
        for way, options in ways.items():
            start = time.perf_counter()
            result = solve(model, **options)
            stats[way]["seconds"].append(time.perf_counter() - start)
            if result.values is None:
                continue
            s = stats[way]
            s["points"] += 1
            s["invalid"] += real_models.violation(lp, result.values) > 1.0
            s["loose"] += residual(model, result.values) > CLEAN
            s["optima"] += abs(result.objective - optimum) <= AGREE * max(1.0, abs(optimum))
    lines = [
        "| way | points | optima | share of optima | median ms | 99th percentile ms | invalid | rows past 1e-7 |",
        "|---|---|---|---|---|---|---|---|",
    ]
    for way, s in stats.items():
        times = sorted(s["seconds"])
        p99 = times[min(len(times) - 1, int(0.99 * len(times)))] if times else 0.0
        lines.append(
            f"| {way} | {s['points']} | {s['optima']} | {s['optima'] / max(1, feasible):.1%} | "
            f"{1000 * statistics.median(times):.1f} | {1000 * p99:.1f} | {s['invalid']} | {s['loose']} |"
        )
    return "\n".join(
        [
            f"{count} tiny random models (seeds {seed} to {seed + count - 1}, `tiny_model` in bench/portfolio.py), "
            f"{feasible} of them with an optimum HiGHS proves; each solved without a time limit, "
            "a point checked by highspy's reading; an optimum within 1e-6 relative of HiGHS'.\n",
            "\n".join(lines),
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
    parser.add_argument("--ways-time-limit", type=float, default=10.0, help="seconds a model, for each way")
    parser.add_argument("--tiny", type=int, default=3000, help="tiny random models")
    parser.add_argument("--tiny-seed", type=int, default=0)
    parser.add_argument("--only", choices=["members", "ways", "tiny"], help="run one part only")
    args = parser.parse_args()
    parts = []
    if args.only in (None, "tiny"):
        parts.append(("Tiny random models", tiny_table(args.tiny, args.tiny_seed)))
        print(parts[-1][1], flush=True)
    paths = sorted(args.models.glob("*.mps"))
    if args.only in (None, "ways"):
        parts.append(("Plain, portfolio, portfolio with polish", ways_on_models(paths, args.ways_time_limit, args.highs_time_limit)))
        print(parts[-1][1], flush=True)
    if args.only in (None, "members"):
        parts.append(("The portfolio's members", members_report(args, paths)))
        print(parts[-1][1], flush=True)
    text = "\n\n".join(f"### {title}\n\n{body}" for title, body in parts)
    if args.out:
        command = " ".join(["python", "bench/portfolio.py", *sys.argv[1:]])
        args.out.write_text(
            f"# Portfolio and polish against plain solves\n\n(`{command}`, one run.)\n\n{text}\n"
        )
    return 0


def members_report(args: argparse.Namespace, paths: list[Path]) -> str:
    rows = []
    for path in paths:
        rows.append(
            measure(path, args.members, args.member_time_limit, args.time_limit, args.workers, args.highs_time_limit)
        )
        print(f"{path.stem}: done", file=sys.stderr, flush=True)
    return report(rows, args.members, args.member_time_limit, args.time_limit, args.workers)


if __name__ == "__main__":
    sys.exit(main())

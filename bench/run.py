"""The benchmark: brevantis against its peers, and the search's own scaling.

Run through ./scripts/bench.sh, which installs the peers and builds the C++
drivers first. Prints the tables, writes them to results.md and draws
results.png in bench/results/ (not tracked), or with --update-committed in
bench/ itself. Every figure is a median or a ratio from this one run.
"""

from __future__ import annotations

import argparse
import gc
import glob
import importlib.util
import json
import math
import os
import platform
import statistics
import subprocess
import sys
import time
from pathlib import Path

import instances as families
import peers
import real_models

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
BUILD = ROOT / "build" / "bench"
DRIVERS = BUILD / "bench"
WORK = BUILD / "instances"
RELAXATION_SOURCE = ROOT / "src" / "lp_relaxation.cpp"

AGREE = 1e-6  # relative agreement of two objectives, against max(1, |optimum|)
# Short column heads for the per-instance table, which must fit the docs'
# content column; its caption gives the full names.
SHORT_NAMES = {
    "scipy.milp (HiGHS)": "scipy",
    "PuLP + CBC": "CBC",
    "OR-Tools pywraplp (SCIP)": "SCIP",
    "OR-Tools CP-SAT": "CP-SAT",
}


def median(values):
    return statistics.median(values)


def agree(value: float, reference: float) -> bool:
    return math.isfinite(value) and abs(value - reference) <= AGREE * max(1.0, abs(reference))


def fmt(value: float, digits: int = 3) -> str:
    if value is None:
        return "-"
    if not math.isfinite(value):
        return "none" if math.isinf(value) else "nan"
    return f"{value:.{digits}g}"


# --- Tiny models -------------------------------------------------------------


def bench_tiny(rounds: int, brevantis_calls: int) -> dict:
    """Median microseconds per build-and-solve, all solvers taken in turn.

    Each round visits every instance, and at each instance every solver in
    an order that rotates with the round, so that a slow spell of the shared
    machine falls on all of them alike.
    """
    instances = families.tiny_family()
    solvers = {"brevantis": peers.solve_brevantis, **peers.PEERS}
    names = list(solvers)
    samples = {(inst.name, name): [] for inst in instances for name in names}
    objective = {}
    for inst in instances:  # warm every code path once
        for name in names:
            objective[inst.name, name] = solvers[name](inst)
    for round_ in range(rounds):
        gc.collect()
        gc.disable()
        for inst in instances:
            order = names[round_ % len(names) :] + names[: round_ % len(names)]
            for name in order:
                calls = brevantis_calls if name == "brevantis" else 1
                for _ in range(calls):
                    start = time.perf_counter_ns()
                    solvers[name](inst)
                    samples[inst.name, name].append((time.perf_counter_ns() - start) / 1000)
        gc.enable()
    times = {key: median(values) for key, values in samples.items()}
    return {"instances": instances, "names": names, "times": times, "objective": objective}


def tiny_overhead(repeats: int) -> dict:
    """Where brevantis' time goes on a tiny model, on the largest knapsack
    and assignment: from Python, the build through the binding and the
    solve; from C++ (the driver), the same build, the compile into flat
    arrays and the solve."""
    import brevantis

    inst_list = [families.knapsack(50, 150), families.assignment(7, 107)]
    paths = write_instances(inst_list)
    native = {Path(r["file"]).name: r for r in driver("bench_driver", "anatomy", repeats, *paths)}
    p = brevantis.Problem("p", brevantis.MAXIMIZE)
    p.add_variable("x", brevantis.INTEGER)

    def one_call():  # the cheapest binding call, a hundred times
        for _ in range(100):
            p.set_objective_coefficient(0, 1.0)

    out = {}
    for inst, path in zip(inst_list, paths):
        problem = peers.build_brevantis(inst)
        solver = brevantis.Solver()
        timings = {}
        for label, fn, scale in (
            ("build", lambda: peers.build_brevantis(inst), 1),
            ("solve", lambda: solver.solve(problem), 1),
            ("call", one_call, 100),
        ):
            values = []
            for _ in range(repeats):
                start = time.perf_counter_ns()
                fn()
                values.append((time.perf_counter_ns() - start) / 1000 / scale)
            timings[label] = median(values)
        c = native[path.name]
        out[inst.name] = {
            "calls": 3 * inst.num_variables + inst.num_constraints + inst.num_nonzeros + 1,
            **timings,
            "native_build": c["build"] * 1e6,
            "native_compile": c["compile"] * 1e6,
            "native_solve": c["solve"] * 1e6,
        }
    return out


# --- The C++ drivers -----------------------------------------------------------


def write_instances(instances) -> list[Path]:
    WORK.mkdir(parents=True, exist_ok=True)
    paths = []
    for inst in instances:
        path = WORK / (inst.name.replace("/", "_") + ".txt")
        inst.write(path)
        paths.append(path)
    return paths


def driver(executable: str, *args) -> list[dict]:
    result = subprocess.run(
        [str(DRIVERS / executable), *map(str, args)], capture_output=True, text=True, check=True
    )
    return [json.loads(line) for line in result.stdout.splitlines()]


def coefficient_visits(path: Path, nodes: int) -> dict:
    """Work of the repair passes, from gcov's line counts of the counting
    build: entries summed into left-hand sides, entries the adjustments
    scanned, and passes."""
    for stale in glob.glob(str(BUILD / "**" / "*.gcda"), recursive=True):
        os.remove(stale)
    (run,) = driver("bench_count", "time", nodes, 1, path)
    (gcda,) = glob.glob(
        str(BUILD / "**" / "counted_relaxation.dir" / "**" / "lp_relaxation.cpp.gcda"),
        recursive=True,
    )
    report = json.loads(
        subprocess.run(
            ["gcov", "--json-format", "--stdout", gcda],
            cwd=BUILD,
            capture_output=True,
            text=True,
            check=True,
        ).stdout
    )
    (source,) = [f for f in report["files"] if f["file"].endswith("lp_relaxation.cpp")]
    lines = {line["line_number"]: line["count"] for line in source["lines"]}
    text = RELAXATION_SOURCE.read_text().splitlines()

    def count_of(fragment: str) -> int:
        found = [number for number, line in enumerate(text, 1) if fragment in line]
        if len(found) != 1:
            sys.exit(f"bench: expected one line with {fragment!r} in {RELAXATION_SOURCE}")
        return lines.get(found[0], 0)

    # The one line of the left-hand-side sum runs once per entry summed, the
    # candidate test once per entry an adjustment scans, and the marking line
    # once per column entry an adjustment marks through.
    summed = count_of(COUNTED_LINES["lhs entry"])
    scanned = count_of(COUNTED_LINES["candidate test"])
    marked = count_of(COUNTED_LINES["mark"])
    passes = count_of(COUNTED_LINES["pass end"])
    rows = count_of(COUNTED_LINES["row visit"])
    return {
        "nodes": run["nodes"],
        "entries": summed + scanned + marked,
        "passes": passes,
        "rows": rows,
    }


# Source lines whose gcov counts measure the repair's work (see src/lp_relaxation.cpp).
COUNTED_LINES = {
    "lhs entry": "lhs += problem.coefficient[e] * values[problem.column[e]];",
    "candidate test": "if (!(std::abs(a) > kZeroTolerance)) continue;",
    "mark": "row_state[problem.column_row[c]] |= kMoved;",
    "pass end": "if (clean) {",
    "row visit": "const bool sum_again = !skip_unmarked || (row_state[j] & kMoved);",
}


def bench_scaling(nodes: int, rounds: int) -> dict:
    instances = families.scaling_family()
    paths = write_instances(instances)
    timed = {Path(r["file"]).name: r for r in driver("bench_driver", "time", nodes, rounds, *paths)}
    probed = {Path(r["file"]).name: r for r in driver("bench_probe", "time", nodes, rounds, *paths)}
    rows = []
    for inst, path in zip(instances, paths):
        t, p = timed[path.name], probed[path.name]
        work = coefficient_visits(path, nodes)
        seconds = median(t["seconds"])
        repair_share = p["repair_seconds"] / statistics.mean(p["seconds"])
        rows.append(
            {
                "name": inst.name,
                "n": inst.num_variables,
                "m": inst.num_constraints,
                "nonzeros": inst.num_nonzeros,
                "nodes": t["nodes"],
                "status": t["status"],
                "objective": t["objective"],
                "seconds": seconds,
                "us_per_node": seconds / t["nodes"] * 1e6,
                "passes_per_node": work["passes"] / work["nodes"],
                "ns_per_entry": seconds * repair_share / work["entries"] * 1e9,
                "entries_per_node": work["entries"] / work["nodes"],
                "rows_per_node": work["rows"] / work["nodes"],
                "bookkeeping_share": 1.0 - repair_share,
                "probe_slowdown": median(p["seconds"]) / seconds,
            }
        )
    # Least-squares fit of log(time per node) = log(c) + log(non-zeros): the
    # straight line through the origin that the points deviate least from.
    c = math.exp(statistics.mean(math.log(r["us_per_node"] / r["nonzeros"]) for r in rows))
    for r in rows:
        r["fit_ratio"] = r["us_per_node"] / (c * r["nonzeros"])
    return {"rows": rows, "fit_c": c, "instances": instances}


def bench_memory(node_limits) -> dict:
    inst = families.sparse_milp(3000, 31)
    (path,) = write_instances([inst])
    rows = []
    for nodes in node_limits:
        (r,) = driver("bench_driver", "memory", nodes, path)
        problem = r["rss_built"] - r["rss_before"]
        peak = r["hwm_after_solve"] - r["rss_before"]
        rows.append(
            {
                "nodes_limit": nodes,
                "nodes": r["nodes"],
                "depth": r["max_depth"],
                "problem_mb": problem / 2**20,
                "peak_mb": peak / 2**20,
                "ratio": peak / problem,
                "objective": r["objective"],
            }
        )
    return {"instance": inst, "rows": rows}


def bench_sweep(every: int, time_limit: float) -> dict:
    """The parameter sweep example's plans against HiGHS' optimum, on every
    `every`-th scenario: how much profit its completed searches leave."""
    import brevantis

    spec = importlib.util.spec_from_file_location("sweep", ROOT / "examples" / "parameter_sweep.py")
    assert spec is not None and spec.loader is not None
    sweep = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(sweep)
    scenarios = sweep.make_scenarios()
    gaps, completed, proven = [], 0, 0
    for scenario in scenarios[::every]:
        plan = sweep.solve_scenario(scenario)
        completed += plan.status == int(brevantis.OPTIMAL)
        n, m = len(scenario.profit), len(scenario.capacity)
        inst = families.Instance(
            name="sweep",
            family="sweep",
            minimize=False,
            kinds=[families.INTEGER] * n,
            lower=[0.0] * n,
            upper=[sweep.MAX_UNITS] * n,
            objective=scenario.profit,
            senses=[families.LESS_EQUAL] * m,
            rhs=scenario.capacity,
            rows=[(list(range(n)), row) for row in scenario.hours],
        )
        best, optimal, _ = peers.highs_reference(inst, time_limit)
        if optimal:
            proven += 1
            gaps.append((best - plan.profit) / max(1.0, abs(best)))
    return {
        "scenarios": len(scenarios[::every]),
        "of": len(scenarios),
        "completed": completed,
        "proven": proven,
        "gaps": gaps,
    }


# --- Report --------------------------------------------------------------------


def cpu_name() -> str:
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or platform.machine()


def markdown_table(header: list[str], rows: list[list[str]]) -> str:
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join("---" for _ in header) + "|"]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    return "\n".join(lines)


def report(tiny, overhead, scaling, memory, quality, sweep, real, args) -> tuple[str, dict]:
    figures = {}
    out = []
    out.append("## Tiny models: build and solve from Python\n")
    names = tiny["names"]
    key = ", ".join(f"{short} = {name}" for name, short in SHORT_NAMES.items() if name in names)
    out.append(
        f"Median microseconds per build-and-solve over {args.rounds} interleaved rounds "
        f"(brevantis: {args.brevantis_calls} calls a round); {key}; the last column is the "
        "fastest peer's time / brevantis'. The instance's name gives its size: knapsack-N has N "
        "variables and one row, assignment-NxN N² variables and 2N rows.\n"
    )
    header = ["instance"] + [SHORT_NAMES.get(n, n) for n in names] + ["fastest / brevantis"]
    rows, fastest_ratios = [], []
    per_peer = {n: [] for n in names[1:]}
    for inst in tiny["instances"]:
        t = {n: tiny["times"][inst.name, n] for n in names}
        fastest = min(t[n] for n in names[1:])
        fastest_ratios.append(fastest / t["brevantis"])
        for n in names[1:]:
            per_peer[n].append(t[n] / t["brevantis"])
        rows.append(
            [inst.name]
            + [f"{t[n]:.0f}" if t[n] >= 10 else f"{t[n]:.1f}" for n in names]
            + [f"{fastest / t['brevantis']:.1f}x"]
        )
    out.append(markdown_table(header, rows))
    figures["tiny_median_ratio"] = median(fastest_ratios)
    summary = [
        [n, f"{median(r):.1f}x", f"{min(r):.1f}x", f"{max(r):.1f}x"] for n, r in per_peer.items()
    ]
    summary.append(
        [
            "**fastest peer per instance**",
            f"**{median(fastest_ratios):.1f}x**",
            f"{min(fastest_ratios):.1f}x",
            f"{max(fastest_ratios):.1f}x",
        ]
    )
    out.append("\nPeer time / brevantis time over the family:\n")
    out.append(markdown_table(["peer", "median", "min", "max"], summary))
    for family in ("knapsack", "assignment"):
        ratios = [r for inst, r in zip(tiny["instances"], fastest_ratios) if inst.family == family]
        figures[f"tiny_median_ratio_{family}"] = median(ratios)
    out.append(
        "\nWhere brevantis' time goes on the largest tiny models (median µs). From Python: the "
        "build through the binding and the solve call. From C++: the same build (a hash map "
        "per row), the compile into flat arrays that every solve does first, and the solve "
        "(compile included).\n"
    )
    # One column per instance, so that the table stays narrow.
    measures = [
        ("binding calls", lambda o: str(o["calls"])),
        ("µs per call", lambda o: f"{o['call']:.3f}"),
        ("Python build", lambda o: f"{o['build']:.1f}"),
        ("C++ build", lambda o: f"{o['native_build']:.1f}"),
        ("Python solve", lambda o: f"{o['solve']:.1f}"),
        ("C++ solve", lambda o: f"{o['native_solve']:.1f}"),
        ("of which compile", lambda o: f"{o['native_compile']:.2f}"),
    ]
    out.append(
        markdown_table(
            ["measure", *overhead],
            [[label, *(cell(o) for o in overhead.values())] for label, cell in measures],
        )
    )
    out.append("\n## Scaling: random sparse MILPs, node limit held fixed\n")
    out.append(
        f"{args.nodes} nodes per solve (the node limit), median of {args.scaling_rounds} "
        "interleaved solves. Repair work is counted by a gcov build. The bookkeeping share is "
        "the time spent outside repair_constraints in a build whose relaxation has the "
        "compiler's entry/exit hooks on its per-node functions (two clock reads a node); that "
        "build runs slower than the plain one by the factor shown. sparse-N has N variables "
        "and N rows.\n"
    )
    # Time, then work per node: two tables that each fit the docs' column.
    out.append(
        markdown_table(
            ["instance", "non-zeros", "µs / node", "÷ linear fit", "bookkeeping share",
             "probe build / plain"],
            [
                [r["name"], str(r["nonzeros"]), f"{r['us_per_node']:.1f}",
                 f"{r['fit_ratio']:.2f}", f"{100 * r['bookkeeping_share']:.1f}%",
                 f"{r['probe_slowdown']:.2f}"]
                for r in scaling["rows"]
            ],
        )  # fmt: skip
    )
    out.append("\nThe repair's work per node:\n")
    out.append(
        markdown_table(
            ["instance", "passes", "rows visited", "entries visited", "ns / entry visited"],
            [
                [r["name"], f"{r['passes_per_node']:.2f}", f"{r['rows_per_node']:.0f}",
                 f"{r['entries_per_node']:.0f}", f"{r['ns_per_entry']:.2f}"]
                for r in scaling["rows"]
            ],
        )  # fmt: skip
    )
    worst = max(max(r["fit_ratio"], 1 / r["fit_ratio"]) for r in scaling["rows"])
    figures["scaling_worst_fit"] = worst
    figures["bookkeeping_largest"] = scaling["rows"][-1]["bookkeeping_share"]
    out.append(
        f"\nLinear fit: µs per node = {scaling['fit_c'] * 1000:.3f} ns × non-zeros; "
        f"worst instance off the fit by {worst:.2f}x."
    )

    out.append("\n## Memory: one deep-tree solve in a fresh process\n")
    inst = memory["instance"]
    out.append(
        f"{inst.name}: {inst.num_variables} variables, {inst.num_constraints} rows, "
        f"{inst.num_nonzeros} non-zeros. Problem = resident memory after building minus "
        "before; peak = the process's high-water mark after the solve minus the same base.\n"
    )
    out.append(
        markdown_table(
            ["node limit", "nodes", "deepest node", "problem MiB", "peak MiB", "peak / problem"],
            [
                [
                    str(r["nodes_limit"]),
                    str(r["nodes"]),
                    str(r["depth"]),
                    f"{r['problem_mb']:.1f}",
                    f"{r['peak_mb']:.1f}",
                    f"{r['ratio']:.2f}",
                ]
                for r in memory["rows"]
            ],
        )
    )
    figures["memory_worst_ratio"] = max(r["ratio"] for r in memory["rows"])

    out.append("\n## Answer quality: brevantis' objective against HiGHS' optimum\n")
    out.append(
        "The repair relaxation finds a feasible point, not the relaxation's optimum, so the "
        "search's bound test prunes on a guess: the objective it reports is often not the "
        f"optimum. Agreement: within {AGREE:g} relative to max(1, |optimum|). Scaling and "
        "memory instances stop at the node limit; HiGHS has "
        f"{args.highs_time_limit:g} s on each of those.\n"
    )
    rows, agreed, total = [], 0, 0
    for q in quality:
        total += 1
        agreed += q["agree"]
        rows.append(
            [
                q["name"],
                fmt(q["brevantis"], 8),
                fmt(q["highs"], 8),
                "optimal" if q["proven"] else f"gap {100 * q['gap']:.2g}%",
                "yes" if q["agree"] else "no",
            ]
        )
    out.append(markdown_table(["instance", "brevantis", "HiGHS", "HiGHS status", "agree"], rows))
    figures["quality_share"] = agreed / total
    out.append(
        f"\nAgreeing within {AGREE:g}: {agreed} of {total} instances "
        f"({100 * agreed / total:.0f}%). `none`: no integral point found."
    )

    gaps = sweep["gaps"]
    out.append(
        f"\nParameter sweep (examples/parameter_sweep.py), one in {args.sweep_every} of its "
        f"{sweep['of']} models: the search completed (`OPTIMAL`) on {sweep['completed']} of "
        f"{sweep['scenarios']}; HiGHS proved the optimum of {sweep['proven']}"
        + (
            f", and against it the plans earn {100 * min(gaps):.0f}% to "
            f"{100 * max(gaps):.0f}% less (median {100 * median(gaps):.0f}%)."
            if gaps
            else "."
        )
    )

    real_text, real_totals = real
    out.append("\n" + real_text)
    figures["real_models_agree"] = real_totals["agree"]
    figures["real_models"] = real_totals["models"]

    head = [
        "## Figures\n",
        markdown_table(
            ["figure", "target", "this run"],
            [
                [
                    "tiny models: fastest peer / brevantis, median over the family",
                    "≥ 10x",
                    f"{figures['tiny_median_ratio']:.1f}x (knapsacks "
                    f"{figures['tiny_median_ratio_knapsack']:.1f}x, assignments "
                    f"{figures['tiny_median_ratio_assignment']:.1f}x)",
                ],
                [
                    "scaling: time per node against a linear fit in non-zeros, worst instance",
                    "≤ 2x",
                    f"{figures['scaling_worst_fit']:.2f}x",
                ],
                [
                    "scaling: node bookkeeping share on the 10,000-variable instance",
                    "< 15%",
                    f"{100 * figures['bookkeeping_largest']:.1f}%",
                ],
                [
                    "memory: deep-tree peak / built problem, worst depth",
                    "≤ 2x",
                    f"{figures['memory_worst_ratio']:.2f}x",
                ],
                [
                    "answer quality: instances agreeing with HiGHS within 1e-6",
                    "(reported)",
                    f"{100 * figures['quality_share']:.0f}%",
                ],
                [
                    "real models: public MILP instances agreeing with HiGHS",
                    "(reported)",
                    f"{real_totals['agree']} of {real_totals['models']}",
                ],
            ],
        ),
        "",
    ]
    machine = (
        f"Machine: {cpu_name()}, {os.cpu_count()} cores (shared), "
        f"Python {platform.python_version()}. Command: `./scripts/bench.sh`.\n"
    )
    text = (
        "# Benchmark results\n\n" + machine + "\n" + "\n".join(head) + "\n" + "\n".join(out) + "\n"
    )
    return text, figures


# How a chart names a family of instances.
FAMILY_NAMES = {"knapsack": "knapsacks", "assignment": "assignments", "sparse": "sparse models"}


def family_ticks(ax, names: list[str], name_runs: bool = True) -> None:
    """Ticks at 0, 1, ... labelled with each instance's size ("knapsack-5/105"
    gives 5), runs of one family apart and, with name_runs, each named once
    below them: short, upright labels that stay legible at the docs' width."""
    import matplotlib.transforms as transforms

    families = [name.split("-", 1)[0] for name in names]
    ax.set_xticks(range(len(names)), [name.split("/")[0].split("-", 1)[1] for name in names])
    below = transforms.blended_transform_factory(ax.transData, ax.transAxes)
    start = 0
    for k in range(1, len(names) + 1):
        if k == len(names) or families[k] != families[start]:
            if name_runs:
                family = FAMILY_NAMES.get(families[start], families[start])
                ax.text((start + k - 1) / 2, -0.13, family, transform=below, ha="center", va="top")
            if k < len(names):
                ax.axvline(k - 0.5, color="0.85", linewidth=0.8)
            start = k


def plot(tiny, scaling, quality, path: Path) -> None:
    """Three charts, one above the other, drawn at the width of the docs'
    content column (7.4 in at 100 dpi, about 740 px) so that their text shows
    at the size of the page's; saved at 1.5 times that for sharper screens. The
    memory figures, three numbers, are left to their table."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    plt.rcParams.update({"font.size": 10, "legend.fontsize": 9, "xtick.labelsize": 9,
                         "ytick.labelsize": 9})  # fmt: skip
    fig, axes = plt.subplots(3, 1, figsize=(7.4, 11), dpi=100, layout="constrained")
    ax = axes[0]
    names = tiny["names"]
    runs, start = [], 0  # runs of consecutive instances of one family: a line each
    for k in range(1, len(tiny["instances"]) + 1):
        if (
            k == len(tiny["instances"])
            or tiny["instances"][k].family != tiny["instances"][start].family
        ):
            runs.append(range(start, k))
            start = k
    for number, name in enumerate(names):
        for run in runs:
            ax.plot(
                list(run),
                [tiny["times"][tiny["instances"][k].name, name] for k in run],
                marker="o",
                markersize=4,
                color=f"C{number}",
                label=name if run is runs[0] else None,
                linewidth=2.5 if name == "brevantis" else 1,
            )
    ax.set_yscale("log")
    family_ticks(ax, [inst.name for inst in tiny["instances"]])
    ax.set_ylabel("µs per build-and-solve")
    ax.set_title("Tiny models from Python (median)")
    ax.legend(ncol=3, loc="lower center", bbox_to_anchor=(0.5, 1.06), frameon=False)

    ax = axes[1]
    rows = scaling["rows"]
    nnz = [r["nonzeros"] for r in rows]
    ax.loglog(nnz, [r["us_per_node"] for r in rows], "o-", label="µs per node")
    ax.loglog(nnz, [scaling["fit_c"] * x for x in nnz], "--", label="linear fit in non-zeros")
    ax.loglog(nnz, [r["ns_per_entry"] for r in rows], "s-", label="ns per entry visited")
    ax.set_xlabel("non-zeros")
    ax.set_ylabel("µs per node; ns per entry")
    ax.set_title(f"Scaling at {rows[0]['nodes']} nodes")
    ax.legend()

    ax = axes[2]
    finite = [q for q in quality if math.isfinite(q["brevantis"]) and q["highs"]]
    # A marker per family, named in the legend: some runs are too short to
    # carry their name below the axis.
    families = list(dict.fromkeys(q["name"].split("-", 1)[0] for q in finite))
    for number, family in enumerate(families):
        at = [k for k, q in enumerate(finite) if q["name"].startswith(family + "-")]
        ratios = [finite[k]["brevantis"] / finite[k]["highs"] for k in at]
        ax.scatter(at, ratios, marker="os^D"[number % 4], color=f"C{number}",
                   label=FAMILY_NAMES.get(family, family))  # fmt: skip
    ax.axhline(1.0, color="green", linestyle="--")
    family_ticks(ax, [q["name"] for q in finite], name_runs=False)
    ax.legend()
    ax.set_ylabel("brevantis / HiGHS optimum")
    ax.set_title("Answer quality (instances with an integral point; 1 is the optimum)")
    fig.savefig(path, dpi=150)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--rounds", type=int, default=15, help="interleaved rounds, tiny models")
    parser.add_argument("--brevantis-calls", type=int, default=5, help="brevantis calls per round")
    parser.add_argument("--nodes", type=int, default=200, help="node limit of the scaling solves")
    parser.add_argument("--scaling-rounds", type=int, default=5)
    parser.add_argument("--memory-nodes", type=int, nargs="+", default=[1000, 3000, 10000])
    parser.add_argument("--highs-time-limit", type=float, default=10.0)
    parser.add_argument("--sweep-every", type=int, default=10, help="sweep scenarios compared")
    parser.add_argument("--models", type=Path, default=real_models.MODELS, help="MPS folder")
    parser.add_argument("--models-highs-time-limit", type=float, default=60.0)
    parser.add_argument("--models-timeout", type=float, default=600.0, help="per brevantis run")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--output", type=Path, default=HERE / "results",
                       help="folder for results.md and results.png (default: bench/results)")
    where.add_argument("--update-committed", action="store_const", dest="output", const=HERE,
                       help="write the committed bench/results.md and bench/results.png")
    args = parser.parse_args()

    def step(text):
        print(f"[bench] {text}", file=sys.stderr, flush=True)

    step("tiny models, interleaved")
    tiny = bench_tiny(args.rounds, args.brevantis_calls)
    overhead = tiny_overhead(51)
    step("scaling family")
    scaling = bench_scaling(args.nodes, args.scaling_rounds)
    step("memory")
    memory = bench_memory(args.memory_nodes)
    step("answer quality (HiGHS)")
    # Every instance, the node-limited ones included, next to HiGHS' best.
    compared = [(inst, tiny["objective"][inst.name, "brevantis"]) for inst in tiny["instances"]]
    compared += [(inst, r["objective"]) for inst, r in zip(scaling["instances"], scaling["rows"])]
    compared.append((memory["instance"], memory["rows"][-1]["objective"]))
    quality = []
    for inst, value in compared:
        best, proven, gap = peers.highs_reference(inst, args.highs_time_limit)
        quality.append(
            {
                "name": inst.name,
                "brevantis": value,
                "highs": best,
                "proven": proven,
                "gap": gap,
                "agree": proven and agree(value, best),
            }
        )

    sweep = bench_sweep(args.sweep_every, args.highs_time_limit)
    step("real models (MPS files) against HiGHS")
    real = real_models.report(
        real_models.measure(args.models, args.models_highs_time_limit, args.models_timeout),
        args.models_highs_time_limit,
        args.models_timeout,
    )

    text, figures = report(tiny, overhead, scaling, memory, quality, sweep, real, args)
    args.output.mkdir(parents=True, exist_ok=True)
    (args.output / "results.md").write_text(text)
    plot(tiny, scaling, quality, args.output / "results.png")
    (BUILD / "figures.json").write_text(json.dumps(figures, indent=2) + "\n")
    print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())

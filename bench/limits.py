"""What a limit costs: time-limited against unlimited searches, a tiny
time-limited solve against highspy's, and the portfolio against HiGHS.

1. The same search in this process (no limit) and on a pool worker with a
   time limit it never reaches: the worker writes its trace, this process
   reads it. Medians of runs interleaved in this process; the ratio is
   limited / unlimited.
2. A tiny knapsack read from its MPS file and solved with a time limit
   (``brevantis_tools.solve.solve(..., time_limit=10)``, the pool already
   started), against highspy reading and solving the same file. Median per
   call.
3. The portfolio (8 members) on each model in tests/data/models, with a
   time limit of 10 s and without one (its own budget), against HiGHS'
   solve of the file (``real_models.solve_highs``). The ratio is the
   portfolio's wall-clock seconds over HiGHS'.

Run: python bench/limits.py [--repeats 5] [--skip-portfolio]
"""

from __future__ import annotations

import argparse
import statistics
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path[:0] = [str(HERE), str(HERE.parent / "tests" / "python")]

import highspy  # noqa: E402
import limit_models  # noqa: E402
import real_models  # noqa: E402

from brevantis_tools.mps import read_mps  # noqa: E402
from brevantis_tools.solve import solve  # noqa: E402

TINY_MPS = """NAME tiny
OBJSENSE MAX
ROWS
 N value
 L capacity
COLUMNS
 M 'MARKER' 'INTORG'
 x0 value 10 capacity 5
 x1 value 13 capacity 7
 x2 value 7 capacity 3
 x3 value 8 capacity 4
 x4 value 9 capacity 6
 x5 value 4 capacity 2
 M 'MARKER' 'INTEND'
RHS
 RHS capacity 15
BOUNDS
 BV BND x0
 BV BND x1
 BV BND x2
 BV BND x3
 BV BND x4
 BV BND x5
ENDATA
"""


def seconds(run) -> float:
    start = time.perf_counter()
    run()
    return time.perf_counter() - start


def search_speed(repeats: int) -> list[tuple[str, float, float]]:
    """(model, median unlimited seconds, median limited seconds)."""
    models = {
        "slowpar (fast nodes)": limit_models.slowpar(),
        "slowpar without loose rows (fastest nodes)": limit_models.slowpar(loose=0),
        "p01 (node limit)": read_mps(real_models.MODELS / "p01.mps"),
    }
    rows = []
    for name, model in models.items():
        here, limited = [], []
        for _ in range(repeats):
            here.append(seconds(lambda: solve(model)))
            limited.append(seconds(lambda: solve(model, time_limit=600)))
        rows.append((name, statistics.median(here), statistics.median(limited)))
    return rows


def tiny(repeats: int) -> tuple[float, float, float]:
    """Median seconds: brevantis time-limited, brevantis in-process, highspy; each reads the file."""
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "tiny.mps"
        path.write_text(TINY_MPS)
        solve(read_mps(path), time_limit=10)  # the pool's worker started

        def highs() -> None:
            h = highspy.Highs()
            h.setOptionValue("output_flag", False)
            h.readModel(str(path))
            h.run()

        limited, here, peer = [], [], []
        for _ in range(repeats * 40):
            limited.append(seconds(lambda: solve(read_mps(path), time_limit=10)))
            here.append(seconds(lambda: solve(read_mps(path))))
            peer.append(seconds(highs))
    return statistics.median(limited), statistics.median(here), statistics.median(peer)


def portfolios() -> list[tuple[str, float, float, float]]:
    """(model, HiGHS seconds, portfolio seconds with a 10 s limit, without one)."""
    rows = []
    for path in sorted(real_models.MODELS.glob("*.mps")):
        model = read_mps(path)
        highs = real_models.solve_highs(path, 60.0).seconds
        limited = seconds(lambda: solve(model, portfolio=8, time_limit=10))
        budget = seconds(lambda: solve(model, portfolio=8))
        rows.append((path.stem, highs, limited, budget))
    return rows


def pool_costs() -> tuple[float, float]:
    """Seconds to start a fresh interpreter's pool (its first time-limited
    solve) and to end it at exit, as a program sees them."""
    import subprocess

    program = (
        "import sys, time\n"
        f"sys.path[:0] = {[str(HERE.parent / 'tests' / 'python')]!r}\n"
        "import limit_models\n"
        "from brevantis_tools.solve import solve\n"
        "model = limit_models.tiny_knapsack()\n"
        "solve(model)\n"
        "start = time.perf_counter(); solve(model, time_limit=10); first = time.perf_counter() - start\n"
        "start = time.perf_counter(); solve(model, time_limit=10); warm = time.perf_counter() - start\n"
        "from brevantis_tools._pool import pool\n"
        "start = time.perf_counter(); pool().shutdown(); print(first - warm, time.perf_counter() - start)\n"
    )
    starts, ends = [], []
    for _ in range(5):
        out = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, check=True).stdout
        first, end = map(float, out.split())
        starts.append(first)
        ends.append(end)
    return statistics.median(starts), statistics.median(ends)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--skip-portfolio", action="store_true")
    args = parser.parse_args()
    print("1. time-limited / unlimited search (medians)")
    for name, here, limited in search_speed(args.repeats):
        print(f"   {name}: {here:.3f} s unlimited, {limited:.3f} s limited: {limited / here:.2f}x")
    limited, here, peer = tiny(args.repeats)
    print("2. tiny knapsack, read and solved (medians)")
    print(
        f"   brevantis with a time limit {limited * 1e3:.2f} ms, in-process {here * 1e3:.2f} ms, "
        f"highspy {peer * 1e3:.2f} ms: time-limited / highspy {limited / peer:.2f}x"
    )
    start, end = pool_costs()
    print(
        f"   the pool's start (a first time-limited solve's extra) {start * 1e3:.0f} ms, "
        f"its end at exit {end * 1e3:.1f} ms"
    )
    if not args.skip_portfolio:
        print("3. portfolio of 8 / HiGHS, wall-clock seconds")
        print("   model       HiGHS   limit 10 s   ratio   no limit   ratio")
        rows = portfolios()
        for name, highs, limited, budget in rows:
            print(
                f"   {name:10s} {highs:7.3f} {limited:10.3f} {limited / highs:7.1f}x "
                f"{budget:9.3f} {budget / highs:7.1f}x"
            )
        with_limit = statistics.median(limited / highs for _, highs, limited, _ in rows)
        without = statistics.median(budget / highs for _, highs, _, budget in rows)
        print(f"   median ratio: {with_limit:.1f}x with a 10 s limit, {without:.1f}x without one")
    return 0


if __name__ == "__main__":
    sys.exit(main())

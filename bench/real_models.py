"""Real models: public MILP instances in MPS form, solved by brevantis and HiGHS.

brevantis gets each file through the package's reader,
brevantis_tools.mps.read_mps, handed to its Python module by
Model.to_problem() in the file's order (a ranged row as its >= row then its
<= row), and solves it with the settings a Python user has (node limit
100000, time limit 3600 s). highspy reads the same file for HiGHS, which
solves it with a time limit and no gap tolerance, and for the check of
brevantis' point against the model. Nothing here is tuned to these models;
they only measure.

Each brevantis solve runs in a child process, so that a model that takes
unreasonably long can be stopped and reported as such, and so that the
node count can be read from the trace on the child's file descriptor 1
(the module has no getter for it). Run alone: python real_models.py.
"""

from __future__ import annotations

import argparse
import json
import math
import subprocess
import sys
import time
from dataclasses import dataclass
from pathlib import Path

import highspy
import numpy as np

HERE = Path(__file__).resolve().parent
MODELS = HERE.parent / "tests" / "data" / "models"

AGREE = 1e-6  # objectives agree within this, relative to max(1, |HiGHS' optimum|)
FEASIBLE = 1e-6  # a row or bound holds within this times max(1, |its bound|)
INTEGRAL = 1e-6  # absolute distance of an integer variable from the nearest integer

# brevantis' status codes: the named ones, and the two a limit gives.
STATUS_NAMES = {2: "OPTIMAL", 1: "INFEASIBLE", 4: "node limit", 5: "time limit"}
NODE_LIMIT_REACHED = 4
NODE_LIMIT = 100000  # from Python, always


def read_model(path: Path) -> highspy.HighsLp:
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    if h.readModel(str(path)) != highspy.HighsStatus.kOk:
        sys.exit(f"real models: highspy cannot read {path}")
    return h.getLp()


def is_integer(lp: highspy.HighsLp) -> np.ndarray:
    if len(lp.integrality_) == 0:
        return np.zeros(lp.num_col_, dtype=bool)
    return np.array([kind == highspy.HighsVarType.kInteger for kind in lp.integrality_])


def row_lists(lp: highspy.HighsLp) -> list[list[tuple[int, float]]]:
    """The column-wise matrix as one list of (column, coefficient) per row."""
    rows: list[list[tuple[int, float]]] = [[] for _ in range(lp.num_row_)]
    matrix = lp.a_matrix_
    assert matrix.format_ == highspy.MatrixFormat.kColwise, "highspy reads MPS column-wise"
    for column in range(lp.num_col_):
        for k in range(matrix.start_[column], matrix.start_[column + 1]):
            rows[matrix.index_[k]].append((column, matrix.value_[k]))
    return rows


def solve_in_child(path: Path) -> None:
    """The child's work: one silent, timed solve, whose result goes to stdout
    as a JSON line, then, unless the node limit stopped it, the same solve
    traced, for its node count."""
    import brevantis
    from brevantis_tools.mps import read_mps

    problem = read_mps(path).to_problem()
    solver = brevantis.Solver()
    start = time.perf_counter()
    solution = solver.solve(problem)
    seconds = time.perf_counter() - start
    status = int(solution.get_status())
    result = {
        "status": status,
        "objective": solution.get_objective_value(),
        "values": solution.get_values(),
        "seconds": seconds,
    }
    print(json.dumps(result), flush=True)
    if status != NODE_LIMIT_REACHED:
        solver.set_verbose(True)
        solver.solve(problem)


@dataclass
class Brevantis:
    status: str  # a STATUS_NAMES entry, or "stopped" when the child ran out of time
    objective: float
    values: list[float] | None  # None: no point came back
    seconds: float
    nodes: int | None


def solve_brevantis(path: Path, timeout: float) -> Brevantis:
    command = [sys.executable, str(Path(__file__).resolve()), "--child", str(path)]
    try:
        run = subprocess.run(command, capture_output=True, text=True, timeout=timeout, cwd=HERE)
    except subprocess.TimeoutExpired:
        return Brevantis("stopped", math.nan, None, timeout, None)
    if run.returncode != 0:
        sys.exit(f"real models: the brevantis child failed on {path.name}:\n{run.stderr}")
    # The result is the first JSON line (anything before it is a greeting
    # of an imported library), the trace follows it.
    lines = run.stdout.splitlines()
    first = next(k for k, line in enumerate(lines) if line.startswith("{"))
    result = json.loads(lines[first])
    trace = lines[first + 1 :]
    status = result["status"]
    if status == NODE_LIMIT_REACHED:
        nodes = NODE_LIMIT
    else:
        (line,) = [line for line in trace if line.startswith("Nodes processed: ")]
        nodes = int(line.split(": ")[1])
    # Without an integral point the search returns an infinite objective and zeros.
    found = math.isfinite(result["objective"]) or any(v != 0.0 for v in result["values"])
    return Brevantis(
        STATUS_NAMES.get(status, f"code {status}"),
        result["objective"],
        result["values"] if found else None,
        result["seconds"],
        nodes,
    )


@dataclass
class HiGHS:
    status: str
    objective: float
    proven: bool  # optimal or infeasible, proved within the time limit
    seconds: float


def solve_highs(path: Path, time_limit: float) -> HiGHS:
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.readModel(str(path))
    h.setOptionValue("time_limit", float(time_limit))
    h.setOptionValue("mip_rel_gap", 0.0)
    start = time.perf_counter()
    h.run()
    seconds = time.perf_counter() - start
    status = h.getModelStatus()
    proven = status in (highspy.HighsModelStatus.kOptimal, highspy.HighsModelStatus.kInfeasible)
    objective = h.getInfo().objective_function_value
    if status == highspy.HighsModelStatus.kInfeasible:
        objective = math.nan
    return HiGHS(h.modelStatusToString(status), objective, proven, seconds)


def violation(lp: highspy.HighsLp, values: list[float]) -> float:
    """The largest violation of the model at the point, each measured in units
    of its own tolerance: bounds and rows by FEASIBLE times max(1, |bound|),
    integrality by INTEGRAL. At most 1 means the point satisfies the model."""
    x = np.asarray(values)

    def scaled(excess: np.ndarray, bound: np.ndarray) -> float:
        finite = np.isfinite(bound)
        if not finite.any():
            return 0.0
        return float(np.max(excess[finite] / (FEASIBLE * np.maximum(1.0, np.abs(bound[finite])))))

    col_lower, col_upper = np.asarray(lp.col_lower_), np.asarray(lp.col_upper_)
    row_lower, row_upper = np.asarray(lp.row_lower_), np.asarray(lp.row_upper_)
    activity = np.zeros(lp.num_row_)
    for i, entries in enumerate(row_lists(lp)):
        activity[i] = math.fsum(coeff * x[column] for column, coeff in entries)
    worst = max(
        scaled(col_lower - x, col_lower),
        scaled(x - col_upper, col_upper),
        scaled(row_lower - activity, row_lower),
        scaled(activity - row_upper, row_upper),
        0.0,
    )
    integer = is_integer(lp)
    if integer.any():
        worst = max(worst, float(np.max(np.abs(x[integer] - np.round(x[integer])))) / INTEGRAL)
    return worst


@dataclass
class Row:
    name: str
    rows: int
    columns: int
    integers: int
    nonzeros: int
    brevantis: Brevantis
    highs: HiGHS
    offset: float  # the objective's constant, which brevantis has no place for
    gap: float | None  # how much worse brevantis' objective is, relative to HiGHS'
    agree: bool
    satisfies: bool | None  # None: no point to check
    worst_violation: float | None


def compare(path: Path, highs_time_limit: float, timeout: float) -> Row:
    lp = read_model(path)
    ours = solve_brevantis(path, timeout)
    theirs = solve_highs(path, highs_time_limit)
    objective = ours.objective + lp.offset_
    sign = -1.0 if lp.sense_ == highspy.ObjSense.kMaximize else 1.0
    gap = None
    if math.isfinite(objective) and math.isfinite(theirs.objective):
        gap = sign * (objective - theirs.objective) / max(1.0, abs(theirs.objective))
    if theirs.status == "Infeasible":
        agree = ours.status == "INFEASIBLE" and ours.values is None
    else:
        agree = theirs.proven and gap is not None and abs(gap) <= AGREE
    worst = violation(lp, ours.values) if ours.values is not None else None
    return Row(
        name=path.stem,
        rows=lp.num_row_,
        columns=lp.num_col_,
        integers=int(is_integer(lp).sum()),
        nonzeros=len(lp.a_matrix_.value_),
        brevantis=ours,
        highs=theirs,
        offset=lp.offset_,
        gap=gap,
        agree=agree,
        satisfies=None if worst is None else worst <= 1.0,
        worst_violation=worst,
    )


def measure(models: Path, highs_time_limit: float, timeout: float) -> list[Row]:
    paths = sorted(models.glob("*.mps"))
    if not paths:
        sys.exit(f"real models: no .mps files in {models}")
    return [compare(path, highs_time_limit, timeout) for path in paths]


def number(value: float) -> str:
    if value is None or math.isnan(value):
        return "-"
    if math.isinf(value):
        return "inf" if value > 0 else "-inf"
    return f"{value:.8g}"


def totals(rows: list[Row]) -> dict:
    points = [r for r in rows if r.satisfies is not None]
    count = {name: sum(r.brevantis.status == name for r in rows) for name in STATUS_NAMES.values()}
    return {
        "models": len(rows),
        **count,
        "stopped": sum(r.brevantis.status == "stopped" for r in rows),
        "agree": sum(r.agree for r in rows),
        "points": len(points),
        "satisfying": sum(bool(r.satisfies) for r in points),
        "highs_proven": sum(r.highs.proven for r in rows),
        "brevantis_seconds": sum(r.brevantis.seconds for r in rows),
    }


def markdown_table(table: list[list[str]]) -> str:
    head, *body = table
    lines = ["| " + " | ".join(head) + " |", "|" + "|".join("---" for _ in head) + "|"]
    return "\n".join(lines + ["| " + " | ".join(row) + " |" for row in body])


def report(rows: list[Row], highs_time_limit: float, timeout: float) -> tuple[str, dict]:
    # Two tables, the models then the results, each narrow enough for the
    # docs' content column; a point that breaks its model says so in its cell.
    sizes = [["model", "rows", "columns", "integers", "non-zeros"]]
    results = [["model", "brevantis", "HiGHS", "agree", "brevantis ms", "nodes", "HiGHS s"]]
    for r in rows:
        b = r.brevantis
        answer = b.status
        if math.isfinite(b.objective):
            answer += f" {number(b.objective + r.offset)}"
        if r.satisfies is False:
            answer += f" (breaks its model: {r.worst_violation:.3g}x the tolerance)"
        highs = r.highs.status
        if r.highs.objective is not None and math.isfinite(r.highs.objective):
            highs += f" {number(r.highs.objective)}"
        agreed = "yes" if r.agree else "no"
        if r.gap is not None and not r.agree:
            agreed += f", {100 * r.gap:.2f}% worse"
        stopped = f"stopped after {timeout:g} s"
        ms = 1000 * b.seconds
        milliseconds = stopped if b.status == "stopped" else f"{ms:.3g}" if ms < 100 else f"{ms:,.0f}"
        sizes.append([r.name, str(r.rows), str(r.columns), str(r.integers), str(r.nonzeros)])
        results.append(
            [r.name, answer, highs, agreed, milliseconds,
             "-" if b.nodes is None else str(b.nodes), f"{r.highs.seconds:.2f}"]
        )  # fmt: skip
    t = totals(rows)
    text = "\n".join(
        [
            "## Real models: public MILP instances, brevantis against HiGHS\n",
            f"The {t['models']} MPS files in `tests/data/models` "
            "(classic MIPLIB instances and small test models of HiGHS; each file names its "
            "source). brevantis: read by brevantis_tools.mps and handed to its Python module in "
            "the file's order (a ranged row as two rows), default settings (node limit 100000); "
            "time of the solve call; nodes from its trace. HiGHS: the file read by highspy, "
            f"{highs_time_limit:g} s time limit, no gap tolerance. agree: HiGHS proved its "
            f"answer and brevantis' objective is within {AGREE:g} of it relative to max(1, "
            "|optimum|), or both report the model infeasible; when brevantis has a point that "
            "does not agree, how much worse its objective is, relative to max(1, |HiGHS'|). "
            f"A point satisfies its model when every bound and row holds within {FEASIBLE:g} "
            f"times max(1, |bound|) and every integer variable is within {INTEGRAL:g} "
            "(absolute) of an integer; one that does not says so. A brevantis run is stopped "
            f"after {timeout:g} s.\n",
            markdown_table(sizes),
            "",
            markdown_table(results),
            "",
            f"brevantis: {t['OPTIMAL']} OPTIMAL, {t['INFEASIBLE']} INFEASIBLE, "
            f"{t['node limit']} stopped by the node limit"
            + (f", {t['stopped']} stopped after {timeout:g} s" if t["stopped"] else "")
            + f"; agrees with HiGHS on {t['agree']} of {t['models']}; "
            f"{t['satisfying']} of the {t['points']} points it returned satisfy their model; "
            f"{t['brevantis_seconds']:.1f} s of solving in all. HiGHS proved "
            f"{t['highs_proven']} of {t['models']} (optimal or infeasible).",
        ]
    )
    return text, t


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--models", type=Path, default=MODELS, help="folder of .mps files")
    parser.add_argument("--highs-time-limit", type=float, default=60.0)
    parser.add_argument("--timeout", type=float, default=600.0, help="seconds per brevantis run")
    parser.add_argument("--child", type=Path, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        solve_in_child(args.child)
        return 0
    rows = measure(args.models, args.highs_time_limit, args.timeout)
    print(report(rows, args.highs_time_limit, args.timeout)[0])
    return 0


if __name__ == "__main__":
    sys.exit(main())

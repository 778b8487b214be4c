"""The ``brevantis`` command: solve an MPS file, draw a search tree.

This module parses arguments and calls the others: :mod:`.mps` reads the
file, :mod:`.solve` solves it, :mod:`.report` writes the result,
:mod:`.progress_line` shows progress, :mod:`.tree` reads the search back
and :mod:`.drawing` draws it. A fault the user can fix (bad usage, a file
that cannot be read, a missing extra, any option or input the package
refuses: a :class:`brevantis_tools.Error`) ends with one line on standard
error and exit status 2, never a traceback. ``python -m brevantis_tools`` runs the same command.
"""

from __future__ import annotations

import argparse
import contextlib
import os
import signal
import sys
import textwrap
import threading
import time
from collections.abc import Iterator
from pathlib import Path
from typing import TYPE_CHECKING, Any, BinaryIO

from . import __version__, options
from .drawing import HELP_NOTES
from .errors import Error, OptionError

if TYPE_CHECKING:
    from .model import Model
    from .result import Result

# Exit statuses.
POINT = 0
"""Exit status: a point was found."""
NO_POINT = 1
"""Exit status: no point (INFEASIBLE, or a limit stopped the search before
one)."""
FAULT = 2
"""Exit status: bad usage, a file that cannot be read, a missing extra, or
an output that cannot be written (argparse's own for bad usage)."""
INTERRUPTED = 130
"""Exit status after Ctrl-C: 128 + SIGINT, as a shell reports a process
Ctrl-C ended."""
TERMINATED = 143
"""Exit status after SIGTERM (a service manager's stop): 128 + SIGTERM. A
solve stopped so prints its best point first, as after Ctrl-C."""
BROKEN_PIPE = 141
"""Exit status when the reader of standard output went away: 128 +
SIGPIPE."""

TREE_SUFFIXES = (".svg", ".png")
"""The picture formats ``--tree`` and ``brevantis tree -o`` write, by
suffix."""
MAX_TRACE_BYTES = 1 << 30
"""A trace takes some 100 bytes a node: past this, millions of nodes, more
than a picture can show, and more likely an endless input."""

EXIT_STATUS = """\
exit status:
  0    a point was found: OPTIMAL (proven within the gap tolerances; with
       --no-prove, only that the search completed), or the best point found
       when a limit stopped the solve
  1    no point: INFEASIBLE, UNBOUNDED, or a limit stopped the solve before
       one
  2    bad usage, a file that cannot be read, a missing extra, or an output
       that cannot be written
  130  interrupted (Ctrl-C)
  143  stopped by SIGTERM; like Ctrl-C, prints the best point found"""
"""The exit statuses as ``--help`` lists them."""

_OFF_BY_DEFAULT = textwrap.fill(
    f"Off by default: it costs {options.PORTFOLIO_COST}, and more cores.", 76, initial_indent="  ",
    subsequent_indent="  ",
)

SOLVE_EPILOG = f"""\
output:
  The result goes to standard output: a short header (the model, the
  status, the objective, the bound and the gap when known, and the nodes
  processed when known), then one
  'name = value' line per variable, every variable in the file's order
  (--nonzero leaves out zeros). Numbers show 15 significant digits; --json
  gives every digit. When --time-limit, --node-limit or Ctrl-C stops the
  search, the status says TIME_LIMIT, ITERATION_LIMIT or INTERRUPTED, and
  the best point found is rebuilt from
  the trace, which prints six significant digits: its integers, with the
  continuous values solved again at full precision. A point is printed only
  if it satisfies the model; failing a full-precision one, the trace's own
  numbers are printed, marked as such, when they satisfy it.

  By default the answer is proven: a model without integers is solved by
  the exact LP, and a MILP's point from the search is the first cutoff of a
  branch-and-bound over that LP, which proves it optimal within the gap
  tolerances (--gap-rel, default 1e-6, and --gap-abs, default 1e-9) or
  finds a better one. OPTIMAL then means proven; INFEASIBLE and UNBOUNDED
  are proven by the LP's rays. A limit or Ctrl-C prints the best point and
  the bound so far. With --no-prove the search alone answers: OPTIMAL means
  only that it completed, the point the best it found, not proven optimal;
  INFEASIBLE, that it found none, which proves nothing either.

  --json writes one JSON object instead: "status" (the bare word),
  "proven" (true only for a proven answer, as above), "objective" (the
  file's objective constant included; null without a point), "bound" (a
  bound on the optimum, null where none is known), "gap" (the relative gap
  between the objective and the bound, null without either), "source"
  (what found the point: search, member, polish, tree or lp; null with
  --no-prove or without a point), "exact" (false when
  the values are the trace's six significant digits), "nodes" (null when
  not known: the module tells them only in its trace, which a solve in
  this process writes only for --trace or --tree, as writing it costs the
  search many times its own time), "values" (by name; null without a
  point; --nonzero leaves out zeros), "note" (why a stopped search reports
  no point, or where its point came from; null otherwise), "member" (the
  portfolio member that found the point, or the polish after it; null
  without --portfolio or --polish) and "residual" (null unless the point's
  rows hold only within 1e-6, not 1e-7: then its largest relative
  residual). The text report shows the note on a line of its own.

  --solution-file FILE writes the result as HiGHS writes a raw solution
  file, which Highs.readSolution reads back: "Model status" (Optimal,
  Infeasible or Unbounded when proven; Unknown for a search that completed
  and proves nothing; else "Time limit reached", "Iteration limit reached"
  or "Interrupted by user"), then under "# Primal
  solution values" either None or Feasible, "Objective" and the value of
  each column and the activity of each row, every digit; no duals, no
  basis. '-' writes it to standard output in place of the report.

  MODEL '-' reads the file from standard input (compressed or not).

  When standard error is a terminal, a closing line there sums the solve
  up: how it ended, the nodes processed and the time, and the best
  objective.

  The header counts constraints as ROWS lists them, N rows aside. The model
  reaches the solver in the file's order: variables as COLUMNS first names
  them, rows as ROWS lists them, a ranged row as its >= row then its <= row.
  The relaxation's answer depends on that order.

  The tree (--tree) names variables as the file does; the trace names them
  by index, x0 the first. A portfolio's reformulated member searched its
  own order of variables, so its tree names them by index as its trace does.

portfolio:
  --portfolio solves the model as given and equivalent models (implied
  bounds, rows repeated, variables complemented and reordered), in worker
  processes, one per core, and prints the best point any of them found,
  checked against the model. --time-limit bounds them all, counted from the
  start. Without it, the model as given runs to its end and the other
  members stop at the portfolio's own budget: twice the model as given's
  time, at least 0.5 s (tenths of a second on a tiny model). --trace and
  --tree show the search of the member that found it, after a line naming
  it. A member's INFEASIBLE proves nothing. Ctrl-C
  stops the members and prints the best point found.
{_OFF_BY_DEFAULT}
  Give MODEL before --portfolio, or K after it.

running:
  When standard error is a terminal, or with --time-limit or --node-limit,
  the solve runs in a worker process: a line on standard error shows the
  nodes processed and the best objective so far (unless the trace goes to
  standard output), and Ctrl-C stops the search and prints the best point
  found (--trace keeps the trace so far; --tree draws nothing). Otherwise
  a proving solve runs its search in a worker and its branch-and-bound in
  this process, where Ctrl-C prints the best point and the bound too; with
  --no-prove the solve runs in this process, as fast as the module alone,
  and Ctrl-C ends the command at once, without a result.

{EXIT_STATUS}"""
"""What ``brevantis solve --help`` says after the options."""

TREE_EPILOG = f"""\
reading the picture:
{textwrap.indent(HELP_NOTES, '  ')}

exit status:
  0    the picture was written
  2    bad usage, a trace or model that cannot be read or that do not
       belong together, a missing extra or dot program, or a picture that
       cannot be written
  130  interrupted (Ctrl-C)"""
"""What ``brevantis tree --help`` says after the options."""


class Fault(Exception):
    """A fault the user can fix: its message is the one line printed."""


def main(argv: list[str] | None = None) -> int:
    """Runs the command with ``argv`` (default: the process's arguments) and
    returns its exit status."""
    args = _parser().parse_args(argv)
    with _terminate_as_interrupt() as terminated:
        try:
            status = int(args.run(args))
        except Fault as fault:
            return _fail(str(fault))
        except Error as error:  # anything else the package refused, in its one line
            return _fail(_first_line(error))
        except KeyboardInterrupt:
            _fail("terminated" if terminated else "interrupted")
            return TERMINATED if terminated else INTERRUPTED
        except BrokenPipeError:
            # Quietly, and without Python's complaint when it flushes at exit.
            os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
            return BROKEN_PIPE
    return TERMINATED if terminated and status == INTERRUPTED else status


@contextlib.contextmanager
def _terminate_as_interrupt() -> Iterator[list[int]]:
    """SIGTERM stops the command as Ctrl-C does (a solve with a point in hand
    prints it); the list it gives holds the signal once it came. Only the
    main thread can take a signal: elsewhere SIGTERM stays as it was."""
    terminated: list[int] = []
    if threading.current_thread() is not threading.main_thread():
        yield terminated
        return

    def stop(signum: int, frame: object) -> None:
        terminated.append(signum)
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGTERM, stop)
    try:
        yield terminated
    finally:
        signal.signal(signal.SIGTERM, previous)


def _fail(message: str) -> int:
    print(f"brevantis: {message}", file=sys.stderr)
    return FAULT


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="brevantis",
        description="Solve mixed-integer linear programs in MPS files with brevantis,\n"
        "and draw the search.",
        epilog=EXIT_STATUS,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    parser.add_argument("--version", action="version", version=f"brevantis {__version__}")
    commands = parser.add_subparsers(title="commands", metavar="COMMAND", required=True)

    solve = commands.add_parser(
        "solve",
        help="solve an MPS file and print the result",
        description="Solve the MPS file MODEL (free or fixed format; a .gz file is read\n"
        "compressed; '-' reads it from standard input) and print the result.",
        epilog=SOLVE_EPILOG,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    solve.add_argument("model", metavar="MODEL", help="the MPS file; '-' reads standard input")
    solve.add_argument("--json", action="store_true", help="write the result as JSON")
    solve.add_argument(
        "--solution-file", metavar="FILE",
        help="write the result to FILE as HiGHS writes a raw solution file (HiGHS reads it "
        "back); '-' writes it to standard output in place of the report",
    )  # fmt: skip
    solve.add_argument(
        "--nonzero", action="store_true",
        help="print only values that are not 0 (with --json, leave zeros out of \"values\")",
    )  # fmt: skip
    solve.add_argument(
        "--trace", metavar="FILE",
        help="keep the search's node-by-node trace in FILE; '-' writes it to standard "
        "output as the search goes",
    )  # fmt: skip
    solve.add_argument(
        "--tree", metavar="FILE", type=_tree_path,
        help="draw the search tree to FILE (.svg or .png); needs the draw extra (pip install "
        "'.[draw]' in a clone's root folder)",
    )  # fmt: skip
    options.add_arguments(
        solve, "command", "relax", "time_limit", "node_limit", "portfolio", "polish", "prove", "gap_rel", "gap_abs"
    )
    solve.add_argument(
        "--format", choices=("auto", "free", "fixed"), default="auto",
        help="the MPS format (default: auto, free unless only fixed can read the file)",
    )  # fmt: skip
    solve.set_defaults(run=_solve, parser=solve)

    tree = commands.add_parser(
        "tree",
        help="draw the search tree of a saved trace",
        description="Draw the search tree of a trace saved with 'brevantis solve --trace'.\n"
        "Edges name variables as the trace does (x0 the first), or as MODEL does\n"
        "with --model. Needs the draw extra (pip install '.[draw]' in a clone's root folder).",
        epilog=TREE_EPILOG,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    tree.add_argument("trace", metavar="TRACE", help="the trace file; '-' reads standard input")
    tree.add_argument(
        "-o", "--output", metavar="FILE", type=_tree_path, required=True,
        help="the picture to write (.svg or .png)",
    )  # fmt: skip
    tree.add_argument(
        "--model", metavar="MODEL",
        help="the MPS file whose solve the trace is: edges name its variables",
    )  # fmt: skip
    tree.add_argument(
        "--format", choices=("auto", "free", "fixed"), default="auto",
        help="the format of MODEL (default: auto)",
    )  # fmt: skip
    options.add_arguments(tree, "tree", "max_nodes")
    tree.set_defaults(run=_tree)
    return parser


def _tree_path(text: str) -> str:
    if Path(text).suffix.lower() not in TREE_SUFFIXES:
        raise argparse.ArgumentTypeError(f"{text!r} does not end in .svg or .png")
    return text


def _solve(args: argparse.Namespace) -> int:
    from .log import SolveLog
    from .report import json_report, text_report
    from .report import solution_file as highs_solution

    to_stdout = [name for name, asked in (("--trace -", args.trace == "-"), ("--json", args.json),
                 ("--solution-file -", args.solution_file == "-")) if asked]  # fmt: skip
    if len(to_stdout) > 1:
        both = "both" if len(to_stdout) == 2 else "all"
        args.parser.error(f"{' and '.join(to_stdout)} would {both} write to standard output")
    try:
        options.conflicts(relax=args.relax, polish=args.polish)
    except OptionError as error:
        args.parser.error(f"--polish: {error}")
    if args.tree is not None:
        _require_draw()
    model = _read_model(args.model, args.format)
    trace_file = _open_output(args.trace) if args.trace not in (None, "-") else None
    solution_file = _open_output(args.solution_file) if args.solution_file not in (None, "-") else None
    started = time.monotonic()
    with trace_file or contextlib.nullcontext(), solution_file or contextlib.nullcontext():
        result, interrupted = _run(model, args)
        if trace_file is not None and result.trace is not None:
            _write(trace_file, result.trace.encode(), args.trace)
        if solution_file is not None:
            _write(solution_file, highs_solution(result, model).encode(), args.solution_file)
    if args.json:
        report = json_report(result, model, nonzero=args.nonzero)
    elif args.solution_file == "-":
        report = highs_solution(result, model)
    else:
        report = text_report(result, model, _source(args.model), nonzero=args.nonzero)
    _print(report)
    if sys.stderr.isatty():
        # The closing line a person at a terminal reads; a pipe gets the report alone.
        log = SolveLog(sys.stderr)
        log.started = started
        log.finish(result)
    if interrupted:  # Ctrl-C asks to be done: no picture
        return INTERRUPTED
    if args.tree is not None and result.trace is not None:
        # A reformulated member's variables may be reordered and turned
        # around: the file's names would mislabel its branchings.
        reformulated = result.member is not None and not result.member.endswith(": as given")
        _draw(result.trace, args.tree, "the trace", None if reformulated else model)
    return POINT if result.has_point else NO_POINT


def _source(path: str) -> str:
    return "standard input" if path == "-" else path


def _read_model(path: str, format: str) -> Model:
    from .mps import MpsError, read_mps, read_mps_stream

    try:
        if path == "-":
            return read_mps_stream(sys.stdin.buffer, source=_source(path), format=format)  # type: ignore[arg-type]
        return read_mps(path, format=format)  # type: ignore[arg-type]  # argparse's choices
    except MpsError as error:
        raise Fault(str(error)) from None
    except OSError as error:
        raise Fault(_os_message(error, path)) from None


def _run(model: Model, args: argparse.Namespace) -> tuple[Result, bool]:
    """Solves the model as the arguments ask; True with a result Ctrl-C (or
    SIGTERM) stopped. With a portfolio, the trace shown or kept is the winner's."""
    from .progress_line import ProgressLine
    from .solve import SolveInterrupted, solve

    terminal = sys.stderr.isatty()
    portfolio = args.portfolio is not False
    if portfolio:
        try:
            options.conflicts(portfolio=args.portfolio, relax=args.relax)
        except OptionError as error:
            args.parser.error(f"--portfolio: {error}")
    keep_trace = args.trace not in (None, "-") or args.tree is not None
    asked: dict[str, Any] = dict(
        relax=args.relax, polish=args.polish if portfolio else bool(args.polish),
        time_limit=args.time_limit, node_limit=args.node_limit,
        # A portfolio's members run apart: the winner's trace is shown once it is known.
        verbose=args.trace == "-" and not portfolio,
        keep_trace=keep_trace or (portfolio and args.trace == "-"),
        portfolio=args.portfolio, prove=args.prove, gap_rel=args.gap_rel, gap_abs=args.gap_abs,
    )  # fmt: skip
    if not portfolio and not terminal and args.time_limit is None and args.node_limit is None:
        if args.prove:
            # The search, then the tree, in this process: the tree answers
            # Ctrl-C between its nodes with its best point and bound.
            try:
                return _said_member(solve(model, **asked)), False
            except SolveInterrupted as stop:
                return _said_member(stop.result), True
        # A solve without a limit runs in this process, where only ending the
        # process answers Ctrl-C at once. With a limit, the search runs in a
        # child and Ctrl-C answers with its best point (polish's small
        # sub-searches in this process delay that by milliseconds).
        with _interrupt_ends_process():
            result = solve(model, **asked)
        return _said_member(result), False
    line = ProgressLine(sys.stderr) if terminal and args.trace != "-" else None
    hooks: dict[str, Any] = {}
    if line is not None:
        hooks["on_improvement"] = line.improved
        if portfolio:

            def ended(done: int, total: int, best: float | None) -> None:
                shown = "none yet" if best is None else f"{best:.6g}"
                line.write(f"brevantis: {done} of {total} members ended, best {shown}")
                if done == total and args.polish is not False:
                    line.write("brevantis: polishing the best point")

            hooks["on_member"] = ended
        else:
            hooks["progress"] = line.update
    if not portfolio:
        hooks["in_child"] = True
    try:
        result = solve(model, **asked, **hooks)
        interrupted = False
    except SolveInterrupted as stop:
        result, interrupted = stop.result, True
    finally:
        if line is not None:
            line.clear()
    if portfolio and args.trace == "-" and result.trace is not None:
        sys.stdout.write(result.trace)
    return _said_member(result), interrupted


def _said_member(result: Result) -> Result:
    """``result``, after a line on standard error naming what found its point
    when that is not the plain search."""
    if result.member is not None:
        sys.stderr.write(f"brevantis: the point comes from {result.member}\n")
    return result


@contextlib.contextmanager
def _interrupt_ends_process() -> Iterator[None]:
    """Ctrl-C and SIGTERM end the process at once: the module holds the
    interpreter for the whole solve, so Python would see either only once it
    ends."""
    previous = {number: signal.signal(number, signal.SIG_DFL) for number in (signal.SIGINT, signal.SIGTERM)}
    try:
        yield
    finally:
        for number, handler in previous.items():
            signal.signal(number, handler)


def _tree(args: argparse.Namespace) -> int:
    _require_draw()
    source = "standard input" if args.trace == "-" else args.trace
    try:
        if args.trace == "-":
            text = _read_text(sys.stdin.buffer, source)
        else:
            with open(args.trace, "rb") as file:
                text = _read_text(file, source)
    except OSError as error:
        raise Fault(_os_message(error, args.trace)) from None
    model = _read_model(args.model, args.format) if args.model is not None else None
    _draw(text, args.output, source, model, args.model, args.max_nodes)
    return POINT


def _read_text(file: BinaryIO, source: str) -> str:
    """A trace's text, refused early when it is endless or not text
    (/dev/zero), rather than read until memory runs out."""
    blocks = []
    total = 0
    while block := file.read(1 << 20):
        total += len(block)
        if b"\0" in block:
            raise Fault(f"{source}: not a text file (a NUL byte)")
        if total > MAX_TRACE_BYTES:
            raise Fault(f"{source}: more than {MAX_TRACE_BYTES >> 30} GiB, which is no trace to draw")
        blocks.append(block)
    try:
        return b"".join(blocks).decode()
    except UnicodeDecodeError:
        raise Fault(f"{source}: not a text file") from None


def _require_draw() -> None:
    # Checked before a solve, so that a long one does not end in this fault.
    from ._extras import import_extra

    try:
        import_extra("graphviz", "draw", "drawing a search tree")
    except ImportError as error:
        raise Fault(str(error)) from None


def _draw(
    trace: str, path: str, source: str, model: Model | None = None, model_path: str | None = None,
    max_nodes: int | None = None,
) -> None:
    """Draws the trace's tree, its edges naming the variables as ``model``
    does when given; one read from ``model_path`` must be the trace's own."""
    try:
        from .drawing import DEFAULT_MAX_NODES, check_names, to_graphviz, write
        from .tree import parse_trace

        tree = parse_trace(trace)
    except ImportError as error:
        raise Fault(_first_line(error)) from None
    except Error as error:
        raise Fault(f"{source}: {_first_line(error)}") from None
    names = None if model is None else [variable.name for variable in model.variables]
    if model is not None and model_path is not None:
        if tree.problem_name != model.name:
            raise Fault(
                f"{source} is the search of {tree.problem_name!r}, and {model_path} "
                f"holds {model.name!r}"
            )
        try:
            check_names(tree, names or [], model_path)
        except Error as error:
            raise Fault(f"{source}: {error}") from None
    try:
        write(to_graphviz(tree, max_nodes or DEFAULT_MAX_NODES, names), Path(path))
    except ImportError as error:
        raise Fault(_first_line(error)) from None
    except (OSError, Error) as error:
        # Error: graphviz's dot program is not there, or the suffix names no format.
        raise Fault(f"cannot draw {path}: {_first_line(error)}") from None


def _open_output(path: str) -> BinaryIO:
    # Unbuffered: a write that fails (a full disk) fails here, not again
    # when the file is closed.
    try:
        return open(path, "wb", buffering=0)
    except OSError as error:
        raise Fault(_os_message(error, path)) from None


def _write(file: BinaryIO, data: bytes, path: str) -> None:
    view = memoryview(data)
    try:
        while view:
            view = view[file.write(view) or 0 :]
    except OSError as error:
        raise Fault(_os_message(error, path)) from None


def _print(text: str) -> None:
    """Writes to standard output, a fault that cannot be written ending
    with one line (a broken pipe is main's: it ends quietly)."""
    try:
        sys.stdout.write(text)
        sys.stdout.flush()
    except BrokenPipeError:
        raise
    except OSError as error:
        # What could not be written stays buffered, and Python's flush at
        # exit would complain of it: it goes to /dev/null instead.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        raise Fault(f"standard output: {error.strerror or error}") from None


def _os_message(error: OSError, path: str) -> str:
    return f"{path}: {error.strerror or error}"


def _first_line(error: BaseException) -> str:
    return str(error).strip().splitlines()[0] if str(error).strip() else ""

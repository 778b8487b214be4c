"""The brevantis command, run as a user runs it: the console script on MPS
files the tests write, its output for people and programs, its one-line
faults and exit statuses, progress on a terminal and stopping a solve."""

import dataclasses
import gzip
import html
import io
import json
import os
import pty
import re
import select
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

import brevantis_tools
from brevantis_tools import cli
from brevantis_tools import solve as solve_module
from brevantis_tools.model import Model
from brevantis_tools.polish import Improvement
from brevantis_tools.progress_line import ProgressLine
from brevantis_tools.report import json_report, text_report
from brevantis_tools.result import Result, Status
from brevantis_tools.solve import Progress
from conftest import CTRL_C_REACHES_IT
from sample_problems import LOOSE_ROWS

# The command installed with the package under test, as a user runs it: in
# the bin folder of a --target install (the sanitized run's), else beside
# the interpreter of the virtual environment.
BREVANTIS = next(
    (
        script
        for script in (Path(brevantis_tools.__file__).parents[1] / "bin" / "brevantis",)
        if script.exists()
    ),
    Path(sys.executable).with_name("brevantis"),
)
# The workshop (the README's first example: 18 at 2 tables and 2 chairs)
# with an objective constant of 10 and a continuous variable left at 0.
WORKSHOP = """\
NAME workshop
OBJSENSE MAX
ROWS
 N profit
 L wood
 L labour
COLUMNS
 M 'MARKER' 'INTORG'
 tables profit 5 wood 6
 tables labour 1
 chairs profit 4 wood 4
 chairs labour 2
 M 'MARKER' 'INTEND'
 spare profit -1
RHS
 RHS wood 24 labour 6
 RHS profit -10
BOUNDS
 PL BND tables
 PL BND chairs
 UP BND spare 5
ENDATA
"""
WORKSHOP_TEXT = """\
Model      workshop (workshop.mps): 3 variables (2 integer), 2 constraints
Status     OPTIMAL (the search completed; not proven optimal)
Objective  28

tables = 2
chairs = 2
spare  = 0
"""
# Less wood and more labour: the search branches on chairs, then on tables.
BRANCHING = WORKSHOP.replace("wood 24 labour 6", "wood 23 labour 7.5").replace(
    "chairs labour 2", "chairs labour 3"
)
# 2 tables = 1 has no integer point.
NO_POINT = """\
NAME nopoint
OBJSENSE MAX
ROWS
 N profit
 L wood
 E half
COLUMNS
 M 'MARKER' 'INTORG'
 tables profit 5 wood 6
 tables half 2
 chairs profit 4 wood 4
 M 'MARKER' 'INTEND'
 spare profit -1
RHS
 RHS wood 24 half 1
BOUNDS
 PL BND tables
 PL BND chairs
 UP BND spare 5
ENDATA
"""


def endless(n: int = 100, pin: float | None = None) -> str:
    """A search that runs to the node limit (seconds), with a point early on.

    Maximise the sum of n integers in 0..10 with twice the sum at most
    10n + 1: every relaxation is worth a half more than the best point (5n),
    so no node is pruned, and the ways to share out the half are endless.
    Loose rows (x <= 1e9) slow each node, so no time limit here is outrun.
    With ``pin``, a continuous z outside the objective is pinned at it by
    the row z == pin.
    """
    loose = range(LOOSE_ROWS)
    columns = "\n".join(
        f" x{j} total 1 odd 2" + "".join(f"\n x{j} loose{r} 1" for r in loose[j::n]) for j in range(n)
    )
    rows = "".join(f" L loose{r}\n" for r in loose)
    rhs = "".join(f" RHS loose{r} 1e9\n" for r in loose)
    bounds = "\n".join(f" UP BND x{j} 10" for j in range(n))
    if pin is not None:
        rows += " E pin\n"
        bounds += "\n UP BND z 1e7"
        rhs += f" RHS pin {pin!r}\n"
    z = "" if pin is None else " z pin 1\n"
    return (
        f"NAME endless\nOBJSENSE MAX\nROWS\n N total\n L odd\n{rows}COLUMNS\n M 'MARKER' 'INTORG'\n"
        f"{columns}\n M 'MARKER' 'INTEND'\n{z}RHS\n RHS odd {10 * n + 1}\n{rhs}BOUNDS\n{bounds}\nENDATA\n"
    )


def brevantis(*args, cwd: Path, stdin: str | None = None) -> subprocess.CompletedProcess[str]:
    return subprocess.run(
        [str(BREVANTIS), *map(str, args)], cwd=cwd, input=stdin, capture_output=True,
        text=True, timeout=120,
    )  # fmt: skip


@pytest.fixture
def files(tmp_path: Path) -> Path:
    (tmp_path / "workshop.mps").write_text(WORKSHOP)
    (tmp_path / "nopoint.mps").write_text(NO_POINT)
    (tmp_path / "branching.mps").write_text(BRANCHING)
    return tmp_path


@pytest.mark.parametrize(
    "model, options, status, stdout",
    [
        ("workshop.mps", [], 0, WORKSHOP_TEXT),
        ("workshop.mps", ["--nonzero"], 0, WORKSHOP_TEXT.replace(
            "\ntables", "\nValues that are not zero: 2 of 3\ntables"
        ).replace("spare  = 0\n", "")),
        ("nopoint.mps", [], 1, "Model      nopoint (nopoint.mps): 3 variables (2 integer), "
         "2 constraints\nStatus     INFEASIBLE (the search ended without a point)\n"
         "Objective  none\n"),
    ],
    ids=["workshop", "nonzero", "no point"],
)  # fmt: skip
def test_solve_prints_the_result(model, options, status, stdout, files):
    run = brevantis("solve", "--no-prove", model, *options, cwd=files)
    assert (run.returncode, run.stdout, run.stderr) == (status, stdout, "")


def test_the_header_counts_rows_as_the_file_lists_them(tmp_path):
    # A ranged row reaches the solver as two rows, a free one as none.
    ranged = WORKSHOP.replace(" L labour\n", " L labour\n L free\n").replace(
        " spare profit -1", " spare profit -1 free 1"
    ).replace("BOUNDS", " RHS free 1e30\nRANGES\n RNG wood 30 labour 10\nBOUNDS")
    (tmp_path / "ranged.mps").write_text(ranged)
    header = brevantis("solve", "ranged.mps", cwd=tmp_path).stdout.splitlines()[0]
    assert header.endswith("3 variables (2 integer), 3 constraints")


def test_relax_solves_with_every_variable_continuous(tmp_path):
    (tmp_path / "half.mps").write_text(
        "NAME half\nOBJSENSE MAX\nROWS\n N obj\n L c\nCOLUMNS\n M 'MARKER' 'INTORG'\n"
        " x obj 1 c 2\n M 'MARKER' 'INTEND'\nRHS\n R c 3\nBOUNDS\n PL B x\nENDATA\n"
    )
    assert "\nx = 1\n" in brevantis("solve", "half.mps", cwd=tmp_path).stdout
    assert "\nx = 1.5\n" in brevantis("solve", "half.mps", "--relax", cwd=tmp_path).stdout


@pytest.mark.parametrize(
    "model, options, expected",
    [
        ("workshop.mps", [], {
            "status": "OPTIMAL", "proven": False, "objective": 28.0, "exact": True, "nodes": None,
            "values": {"tables": 2.0, "chairs": 2.0, "spare": 0.0}, "note": None, "member": None, "residual": None,
            "bound": None, "gap": None, "source": None,
        }),
        ("workshop.mps", ["--trace", "t.txt"], {
            "status": "OPTIMAL", "proven": False, "objective": 28.0, "exact": True, "nodes": 1,
            "values": {"tables": 2.0, "chairs": 2.0, "spare": 0.0}, "note": None, "member": None, "residual": None,
            "bound": None, "gap": None, "source": None,
        }),
        ("workshop.mps", ["--nonzero"], {
            "status": "OPTIMAL", "proven": False, "objective": 28.0, "exact": True, "nodes": None,
            "values": {"tables": 2.0, "chairs": 2.0}, "note": None, "member": None, "residual": None,
            "bound": None, "gap": None, "source": None,
        }),
        ("nopoint.mps", [], {
            "status": "INFEASIBLE", "proven": False, "objective": None, "exact": True, "nodes": None,
            "values": None, "note": None, "member": None, "residual": None,
            "bound": None, "gap": None, "source": None,
        }),
    ],
    ids=["workshop", "workshop with a trace", "nonzero", "no point"],
)  # fmt: skip
def test_json_for_programs(model, options, expected, files):
    run = brevantis("solve", "--no-prove", model, "--json", *options, cwd=files)
    assert run.returncode == (0 if expected["values"] else 1)
    # Standard JSON: no NaN or Infinity, which json.loads would accept.
    assert json.loads(run.stdout, parse_constant=pytest.fail) == expected


@pytest.mark.parametrize(
    "model, options, status, says, json_says",
    [
        # The search stops at 28; the tree proves 30.
        ("workshop.mps", [], 0, ["Status     OPTIMAL (proven within the gap tolerances)", "Objective  30",
                                 "Bound      30", "Gap        "],
         {"status": "OPTIMAL", "proven": True, "objective": 30.0, "source": "tree"}),
        # The search finds no point; the tree proves there is none.
        ("nopoint.mps", [], 1, ["Status     INFEASIBLE (proven: no point exists)", "Objective  none"],
         {"status": "INFEASIBLE", "proven": True, "objective": None, "bound": None, "gap": None}),
        ("workshop.mps", ["--gap-rel", "0.5", "--gap-abs", "0"], 0, ["Status     OPTIMAL (proven"], {"proven": True}),
        ("workshop.mps", ["--no-prove"], 0, ["Objective  28"], {"proven": False, "bound": None, "source": None}),
    ],
    ids=["workshop", "no point", "gap options", "no prove"],
)  # fmt: skip
def test_solve_proves_by_default_and_reports_the_bound(model, options, status, says, json_says, files):
    run = brevantis("solve", model, *options, cwd=files)
    assert run.returncode == status
    for line in says:
        assert f"\n{line}" in run.stdout
    document = json.loads(brevantis("solve", model, "--json", *options, cwd=files).stdout, parse_constant=pytest.fail)
    assert {key: document[key] for key in json_says} == json_says
    if document["proven"] and document["objective"] is not None:
        # Proven within the gap asked: 1e-6 by default.
        assert document["gap"] <= (0.5 if "--gap-rel" in options else 1e-6)
    sol = brevantis("solve", model, "--solution-file", "-", *options, cwd=files).stdout
    assert sol.splitlines()[1] == {0: "Optimal", 1: "Infeasible"}[status] if document["proven"] else "Unknown"


def test_bad_gap_options_are_refused(files):
    for bad in ("-1", "nan", "inf", "x"):
        run = brevantis("solve", "workshop.mps", "--gap-rel", bad, cwd=files)
        assert run.returncode == 2 and "is not a finite gap >= 0" in run.stderr


def test_a_stopped_search_says_why_it_reports_no_point():
    # What the solve says when the trace's last point breaks the model and
    # cannot be rebuilt: no point, and the reason, in both reports.
    model = Model("pinned")
    model.add_variable("z", "CONTINUOUS", 0.0, 2e6)
    why = "the last point the trace printed breaks the model: as printed, row 'pin': ..."
    stopped = Result(Status.TIME_LIMIT, None, None, note=why)
    assert f"\nNote       {why}\n" in text_report(stopped, model, "pinned.mps")
    assert json.loads(json_report(stopped, model))["note"] == why


def test_trace_to_standard_output_comes_before_the_result(files):
    run = brevantis("solve", "--no-prove", "workshop.mps", "--trace", "-", cwd=files)
    trace, _, result = run.stdout.partition("Model      ")
    assert trace.startswith("\n------- Branch & Bound Solver -------\nProblem Name: workshop\n")
    assert "\nNode 1: New integer solution found! Objective: 18 [2, 2, 0]\n" in trace
    assert "Model      " + result == WORKSHOP_TEXT
    assert run.returncode == 0


def test_trace_to_a_file_and_the_nodes_it_tells(files):
    run = brevantis("solve", "--no-prove", "workshop.mps", "--trace", "t.txt", cwd=files)
    assert run.stdout == WORKSHOP_TEXT.replace("\n\n", "\nNodes      1\n\n")
    trace = (files / "t.txt").read_text()
    assert trace.startswith("\n------- Branch & Bound Solver -------\n")
    assert "\nNodes processed: 1\n" in trace and "Variable Values:\n" in trace


def test_version(files):
    expected = f"brevantis {brevantis_tools.__version__}\n"
    assert brevantis("--version", cwd=files).stdout == expected
    module = subprocess.run(
        [sys.executable, "-m", "brevantis_tools", "--version"], capture_output=True, text=True
    )
    assert module.stdout == expected


@pytest.mark.parametrize(
    "args, message",
    [
        (["solve", "none.mps"], "brevantis: none.mps: No such file or directory"),
        (["solve", "bad.mps"], "brevantis: bad.mps:3: unknown section 'ROWZ'"),
        (["solve", "number.mps"],
         "brevantis: number.mps:9: cannot read '1,5' as a number "
         "(the coefficient in row 'profit')"),
        (["solve", "row.mps"], "brevantis: row.mps:10: unknown row 'wood2' in COLUMNS"),
        (["solve", "workshop.mps", "--trace", "no/such/dir/t.txt"],
         "brevantis: no/such/dir/t.txt: No such file or directory"),
        (["tree", "none.txt", "-o", "t.svg"], "brevantis: none.txt: No such file or directory"),
        (["solve", "/dev/zero"], "brevantis: /dev/zero:1: not a text file (a NUL byte)"),
        (["tree", "/dev/zero", "-o", "t.svg"], "brevantis: /dev/zero: not a text file (a NUL byte)"),
        (["solve", "cut.mps.gz"], "brevantis: cut.mps.gz:1: bad gzip data: Compressed file "
         "ended before the end-of-stream marker was reached"),
        (["solve", "never.mps"], "brevantis: never.mps:16: row 'labour' can never hold: "
         "an L row with right-hand side -inf"),
    ],
    ids=["missing file", "unknown section", "number", "unknown row", "trace file", "tree input",
         "endless input", "endless trace", "gzip cut short", "row that never holds"],
)  # fmt: skip
def test_faults_end_with_one_line_and_status_2(args, message, files):
    (files / "cut.mps.gz").write_bytes(gzip.compress(WORKSHOP.encode())[:20])
    (files / "never.mps").write_text(WORKSHOP.replace("labour 6", "labour -1e30"))
    (files / "bad.mps").write_text(WORKSHOP.replace("ROWS", "ROWZ"))
    (files / "number.mps").write_text(WORKSHOP.replace("tables profit 5", "tables profit 1,5"))
    (files / "row.mps").write_text(WORKSHOP.replace("tables labour", "tables wood2"))
    run = brevantis(*args, cwd=files)
    assert (run.returncode, run.stdout, run.stderr) == (2, "", message + "\n")


@pytest.mark.parametrize(
    "options, stdout, status, message",
    [
        ([], "/dev/full", 2, "brevantis: standard output: No space left on device\n"),
        (["--json"], "/dev/full", 2, "brevantis: standard output: No space left on device\n"),
        (["--trace", "/dev/full"], None, 2, "brevantis: /dev/full: No space left on device\n"),
        # The reader went away: quietly, as the shell's own commands do.
        ([], "closed pipe", 141, ""),
    ],
    ids=["report", "json", "trace", "broken pipe"],
)
def test_output_that_cannot_be_written(options, stdout, status, message, files):
    command = [str(BREVANTIS), "solve", "workshop.mps", *options]
    if stdout == "closed pipe":
        pipes = dict(stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        with subprocess.Popen(command, cwd=files, **pipes) as process:
            process.stdout.close()  # before the command writes its result
            stderr = process.stderr.read().decode()
        assert (process.returncode, stderr) == (status, message)
        return
    with open(stdout or os.devnull, "w") as out:
        run = subprocess.run(
            command, cwd=files, stdout=out, stderr=subprocess.PIPE, text=True, timeout=60
        )
    # One line: no traceback, and no complaint from Python's flush at exit.
    assert (run.returncode, run.stderr) == (status, message)


@pytest.mark.parametrize(
    "args, complaint",
    [
        (["solve", "workshop.mps", "--json", "--trace", "-"], "--trace - and --json"),
        (["solve", "workshop.mps", "--tree", "t.pdf"], "'t.pdf' does not end in .svg or .png"),
        (["solve", "workshop.mps", "--time-limit", "-1"], "'-1' is not a number of seconds"),
        (["solve", "workshop.mps", "--time-limit", "nan"], "'nan' is not a number of seconds"),
        (["tree", "t.txt"], "the following arguments are required: -o/--output"),
        ([], "the following arguments are required: COMMAND"),
    ],
    ids=["json and trace", "tree suffix", "negative time", "nan time", "tree output", "no command"],
)
def test_bad_usage_exits_with_2(args, complaint, files):
    run = brevantis(*args, cwd=files)
    assert run.returncode == 2 and run.stdout == ""
    assert run.stderr.startswith("usage: brevantis") and complaint in run.stderr


def test_a_missing_draw_extra_is_named_before_solving(files, monkeypatch, capsys):
    monkeypatch.setitem(sys.modules, "graphviz", None)  # import graphviz fails
    solve = ["solve", str(files / "workshop.mps"), "--tree", "t.svg"]
    for args in (solve, ["tree", "-", "-o", "t.svg"]):
        assert cli.main(args) == 2
        assert capsys.readouterr() == (
            "",
            "brevantis: drawing a search tree needs the Python package graphviz:"
            " pip install '.[draw]' in the root folder of a clone of brevantis\n",
        )


def test_a_trace_the_tree_module_refuses_is_one_line(files, capsys):
    (files / "t.txt").write_text("junk\n")
    assert cli.main(["tree", str(files / "t.txt"), "-o", "t.svg"]) == 2
    err = capsys.readouterr().err
    assert err.startswith(f"brevantis: {files / 't.txt'}: ") and err.count("\n") == 1


def test_tree_pictures(files):
    run = brevantis("solve", "branching.mps", "--trace", "t.txt", "--tree", "solved.svg", cwd=files)
    assert run.returncode == 0 and run.stderr == ""
    trace = (files / "t.txt").read_text()
    saved = brevantis("tree", "t.txt", "-o", "saved.png", cwd=files)
    piped = brevantis(
        "tree", "-", "-o", "piped.svg", "--model", "branching.mps", cwd=files, stdin=trace
    )
    indexed = brevantis("tree", "t.txt", "-o", "indexed.svg", cwd=files)
    for drawn in (saved, piped, indexed):
        assert (drawn.returncode, drawn.stderr) == (0, "")
    assert (files / "saved.png").read_bytes().startswith(b"\x89PNG")
    # Edges name the variables as the file does, given the file; else as the trace does.
    solved = html.unescape((files / "solved.svg").read_text())
    assert "Node 1: Branching on x1 = " in trace
    assert ">chairs <= 1<" in solved and ">tables >= 4<" in solved
    assert (files / "piped.svg").read_text() == (files / "solved.svg").read_text()
    indexed_svg = html.unescape((files / "indexed.svg").read_text())
    assert ">x1 <= 1<" in indexed_svg and "chairs" not in indexed_svg
    other = brevantis("tree", "t.txt", "-o", "other.svg", "--model", "nopoint.mps", cwd=files)
    assert (other.returncode, other.stderr) == (
        2, "brevantis: t.txt is the search of 'workshop', and nopoint.mps holds 'nopoint'\n"
    )


def test_a_reformulated_members_tree_names_variables_by_index(files, monkeypatch, capsys):
    # Its variables may be reordered and turned around: the file's names
    # would put the wrong variable on its edges.
    from brevantis_tools import portfolio
    from brevantis_tools.mps import read_mps

    plain = solve_module.solve(read_mps(files / "branching.mps"), keep_trace=True)
    member = "member 2 of 3: implied bounds, complement seed 2, permute seed 2, rows x32"

    def won_by_a_reformulation(model, plan, **options):
        return portfolio.Ran(dataclasses.replace(plain, member=member), [plain.values])

    monkeypatch.setattr(portfolio, "run_portfolio", won_by_a_reformulation)
    monkeypatch.chdir(files)
    assert cli.main(["solve", "branching.mps", "--portfolio", "3", "--tree", "member.svg"]) == 0
    drawn = html.unescape((files / "member.svg").read_text())
    assert ">x1 <= 1<" in drawn and "chairs" not in drawn
    assert member in capsys.readouterr().err


@pytest.mark.parametrize(
    "terminal, args, in_child, progress",
    [
        (False, [], False, False),
        (False, ["--time-limit", "5"], True, False),
        (True, [], True, True),
        (True, ["--trace", "-"], True, False),  # the trace itself shows progress
        (False, ["--polish"], False, False),
        (False, ["--polish", "--time-limit", "5"], True, False),
        (True, ["--polish"], True, True),  # the line shows polish's points too
    ],
    ids=[
        "pipe", "pipe, time limit", "terminal", "terminal, trace to stdout",
        "pipe, polish", "pipe, polish, time limit", "terminal, polish",
    ],  # fmt: skip
)
def test_where_the_solve_runs(terminal, args, in_child, progress, files, monkeypatch):
    # In this process, as fast as the module, unless a time limit, a
    # terminal's progress line or its Ctrl-C needs a child.
    calls = []

    def solve(model, **options):
        calls.append(options)
        return solve_module.Result("OPTIMAL", 0.0, [0.0] * len(model.variables))

    monkeypatch.setattr(solve_module, "solve", solve)
    monkeypatch.setattr(sys.stderr, "isatty", lambda: terminal)
    assert cli.main(["solve", str(files / "workshop.mps"), *args]) == 0
    (options,) = calls
    assert options.get("in_child", False) is in_child
    assert (options.get("progress") is not None) is progress
    assert (options.get("on_improvement") is not None) is progress
    assert options.get("polish", False) is ("--polish" in args)
    assert options.get("time_limit") == (5.0 if "--time-limit" in args else None)


def test_ctrl_c_ends_a_solve_in_this_process_at_once(tmp_path):
    (tmp_path / "endless.mps").write_text(endless())
    process = subprocess.Popen(
        [str(BREVANTIS), "solve", "--no-prove", "endless.mps", "--trace", "-"], cwd=tmp_path,
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **CTRL_C_REACHES_IT,
    )  # fmt: skip
    assert process.stdout.readline() == "\n"
    assert process.stdout.readline() == "------- Branch & Bound Solver -------\n"
    process.send_signal(signal.SIGINT)  # the solve has begun
    process.communicate(timeout=60)
    assert process.returncode == -signal.SIGINT


def test_progress_line_shows_after_a_moment_updates_in_place_and_clears():
    stream = io.StringIO()
    line = ProgressLine(stream, delay=60)
    line.update(Progress(10, None))
    line.clear()
    assert stream.getvalue() == ""  # a quick solve shows nothing
    line = ProgressLine(stream, delay=0, interval=0)
    line.update(Progress(10, None))
    line.update(Progress(200, 12.5))
    line.clear()
    first, second = "brevantis: 10 nodes, best none yet", "brevantis: 200 nodes, best 12.5"
    padding = " " * (len(first) - len(second))
    assert stream.getvalue() == f"\r{first}\r{second}{padding}\r{' ' * len(second)}\r"


def test_progress_line_shows_each_improvement_polish_finds():
    stream = io.StringIO()
    line = ProgressLine(stream, delay=0, interval=60)
    line.update(Progress(10, 50.0))
    for objective in (51.0, 52.5):
        line.improved(Improvement([], objective, None, "share 3 of 8 integers"))
    assert stream.getvalue().split("\r")[1:] == [
        "brevantis: 10 nodes, best 50",
        "brevantis: polishing, best 51 (1 improvement)",
        "brevantis: polishing, best 52.5 (2 improvements)",
    ]


def run_on_a_terminal(args: list[str], cwd: Path, interrupt: bool = False, by: int = signal.SIGINT):
    """Runs the command with standard error on a pseudo-terminal; with
    ``interrupt``, presses Ctrl-C (SIGINT to its process group; ``by`` another
    signal) once the progress line shows a best point (on a busy machine the
    first lines may show none yet). Returns the exit status, standard output,
    what reached the terminal and the seconds from the signal to the command's end."""
    leader, follower = pty.openpty()
    process = subprocess.Popen(
        [str(BREVANTIS), *args], cwd=cwd, stdout=subprocess.PIPE, stderr=follower,
        start_new_session=True, **CTRL_C_REACHES_IT,
    )  # fmt: skip
    os.close(follower)
    terminal = b""
    pressed = None
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        ready, _, _ = select.select([leader], [], [], 1)
        if ready:
            try:
                chunk = os.read(leader, 4096)
            except OSError:  # the other side closed
                break
            if not chunk:
                break
            terminal += chunk
            if interrupt and re.search(rb"(nodes|members ended), best -?\d", terminal):
                os.killpg(process.pid, by)
                interrupt, pressed = False, time.monotonic()
    os.close(leader)
    stdout = process.communicate(timeout=60)[0].decode()
    return process.returncode, stdout, terminal.decode(), None if pressed is None else time.monotonic() - pressed


def test_time_limit_prints_the_exact_point(tmp_path, monkeypatch, capsys, limit_runs_out_when):
    # The trace prints z as 1.23457e+06; the point comes back exact. The
    # command runs here, so that its limit runs out once the search has
    # found a point, however long a busy machine takes to get there.
    (tmp_path / "endless.mps").write_text(endless(pin=1234567.0))
    monkeypatch.chdir(tmp_path)
    limit_runs_out_when(lambda reader: reader.incumbent is not None)

    def run(*args):
        status = cli.main(["solve", "endless.mps", "--time-limit", "60", *args])
        out, err = capsys.readouterr()
        assert (status, err) == (0, "")
        return out

    header, _, values = run().partition("\n\n")
    assert header.splitlines()[1:3] == [
        "Status     TIME_LIMIT (the search stopped at the time limit, with the best point found)",
        "Objective  500",
    ]
    assert len(values.splitlines()) == 101 and values.startswith("x0  = ")
    assert values.splitlines()[-1] == "z   = 1234567"
    document = json.loads(run("--json"))
    assert (document["status"], document["objective"], document["exact"]) == ("TIME_LIMIT", 500, True)
    assert document["values"].pop("z") == 1234567
    assert sum(document["values"].values()) == 500


def test_progress_on_a_terminal_is_one_line_and_ctrl_c_prints_the_point(tmp_path):
    # Ctrl-C comes once the line shows a point: before it, a busy machine
    # may show updates with none yet.
    (tmp_path / "endless.mps").write_text(endless())
    status, stdout, terminal, _ = run_on_a_terminal(["solve", "--no-prove", "endless.mps"], tmp_path, interrupt=True)
    progress, summary = terminal.rsplit("\r", 2)[0], terminal.rsplit("\r", 2)[1:]
    assert summary[0].startswith("interrupted (Ctrl-C): ") and summary[1] == "\n"  # the closing line
    updates = (progress + "\r").split("\r")
    assert updates[0] == "" and len(updates) > 3
    for update in updates[1:-2]:
        assert re.fullmatch(r"brevantis: \d+ nodes, best (none yet|500) *", update)
    assert ", best 500" in updates[-3]
    assert updates[-2].strip() == "" and updates[-1] == ""  # blanked, back at the start
    assert status == 130


@pytest.mark.parametrize("by, exit_status", [(signal.SIGINT, 130), (signal.SIGTERM, 143)], ids=["Ctrl-C", "SIGTERM"])
@pytest.mark.parametrize("portfolio", [[], ["--portfolio", "4", "--time-limit", "120"]], ids=["plain", "portfolio"])
def test_ctrl_c_or_sigterm_stops_the_search_and_prints_the_point(portfolio, by, exit_status, tmp_path):
    # A service manager stops a process with SIGTERM: the point in hand is printed as on Ctrl-C.
    (tmp_path / "endless.mps").write_text(endless())
    args = ["solve", "--no-prove", "endless.mps", *portfolio]
    status, stdout, _, stopped_in = run_on_a_terminal(args, tmp_path, interrupt=True, by=by)
    assert status == exit_status and stopped_in < 60.0  # stopped, not run forever or to the 120 s limit
    assert stdout.splitlines()[1:3] == [
        "Status     INTERRUPTED (the search was interrupted, with the best point found)",
        "Objective  500",
    ]


def highs_reads(solution: str, model_file: Path):
    """What HiGHS makes of a solution file for the model file: (status, values, activities)."""
    highspy = pytest.importorskip("highspy")
    highs = highspy.Highs()
    highs.setOptionValue("output_flag", False)
    highs.readModel(str(model_file))
    path = model_file.with_suffix(".sol")
    path.write_text(solution)
    status = highs.readSolution(str(path), 0)
    read = highs.getSolution()
    return status == highspy.HighsStatus.kOk, read.col_value, read.row_value


def test_the_solution_file_is_highs_raw_style_and_highs_reads_it_back(files):
    run = brevantis("solve", "--no-prove", "workshop.mps", "--solution-file", "workshop.sol", cwd=files)
    assert (run.returncode, run.stdout, run.stderr) == (0, WORKSHOP_TEXT, "")
    written = (files / "workshop.sol").read_text()
    assert written == (
        "Model status\nUnknown\n\n# Primal solution values\nFeasible\nObjective 28\n# Columns 3\n"
        "tables 2\nchairs 2\nspare 0\n# Rows 2\nwood 20\nlabour 6\n\n"
        "# Dual solution values\nNone\n\n# Basis\nHiGHS_basis_file v2\nNone\n"
    )
    assert highs_reads(written, files / "workshop.mps") == (True, [2.0, 2.0, 0.0], [20.0, 6.0])
    to_stdout = brevantis("solve", "--no-prove", "workshop.mps", "--solution-file", "-", cwd=files)
    assert (to_stdout.returncode, to_stdout.stdout, to_stdout.stderr) == (0, written, "")


@pytest.mark.parametrize(
    "args, status",
    [(["nopoint.mps"], "Unknown"), (["endless.mps", "--time-limit", "0"], "Time limit reached")],
)
def test_a_solution_file_without_a_point_says_none(files, args, status):
    (files / "endless.mps").write_text(endless())
    run = brevantis("solve", "--no-prove", *args, "--solution-file", "-", cwd=files)
    model_status, primal = run.stdout.split("\n\n")[:2]
    assert model_status == f"Model status\n{status}"
    if status == "Unknown":  # the search completed without a point
        assert primal == "# Primal solution values\nNone"


@pytest.mark.parametrize("others", [["--json"], ["--trace", "-"]])
def test_a_solution_on_standard_output_leaves_no_room_for_another_output(files, others):
    run = brevantis("solve", "workshop.mps", "--solution-file", "-", *others, cwd=files)
    assert run.returncode == 2 and "would both write to standard output" in run.stderr


def test_a_solution_file_that_cannot_be_written_is_one_line(files):
    run = brevantis("solve", "workshop.mps", "--solution-file", "no/such/folder.sol", cwd=files)
    assert (run.returncode, run.stdout) == (2, "")
    assert run.stderr == "brevantis: no/such/folder.sol: No such file or directory\n"


@pytest.mark.parametrize("compress", [False, True], ids=["plain", "gzip"])
def test_a_model_on_standard_input_solves_as_the_file_does(files, compress):
    data = WORKSHOP.encode()
    run = subprocess.run([str(BREVANTIS), "solve", "--no-prove", "-"], cwd=files, capture_output=True, timeout=120,
                         input=gzip.compress(data) if compress else data)
    assert (run.returncode, run.stderr) == (0, b"")
    assert run.stdout.decode() == WORKSHOP_TEXT.replace("(workshop.mps)", "(standard input)")


def test_a_broken_model_on_standard_input_is_named_so(files):
    run = brevantis("solve", "-", cwd=files, stdin=WORKSHOP.replace(" tables labour 1", " tables labor 1"))
    assert (run.returncode, run.stdout) == (2, "")
    assert run.stderr == "brevantis: standard input:10: unknown row 'labor' in COLUMNS\n"


def test_a_terminal_gets_a_closing_summary_line(files):
    status, stdout, terminal, _ = run_on_a_terminal(["solve", "--no-prove", "workshop.mps"], files)
    assert status == 0 and stdout.startswith(WORKSHOP_TEXT.partition("\n\n")[0].rsplit("\n", 1)[0])
    closing = terminal.split("\r")[-2]  # the last line, after the progress line is cleared
    assert re.fullmatch(r"search complete: \d+ nodes? in \d+\.\d\d s; best objective 28 \(not proven optimal\)",
                        closing), terminal


@pytest.mark.parametrize(
    "command, says",
    [
        ("solve", ["OPTIMAL then means proven", "exit status:", "130  interrupted"]),
        ("tree", ["Edge labels: a node that branches", "past 300 nodes", "exit status:",
                  "0    the picture was written", "130  interrupted"]),
    ],
)
def test_help_gives_the_notes_and_the_exit_statuses(command, says, capsys):
    with pytest.raises(SystemExit) as ended:
        cli.main([command, "--help"])
    shown = " ".join(capsys.readouterr().out.split())
    assert ended.value.code == 0
    for words in says:
        assert " ".join(words.split()) in shown


def test_ctrl_c_while_the_line_is_written_still_leaves_it_cleared():
    class Interrupted(io.StringIO):
        def flush(self):
            if not getattr(self, "pressed", False):
                self.pressed = True
                raise KeyboardInterrupt

    stream = Interrupted()
    line = ProgressLine(stream, delay=0, interval=0)
    with pytest.raises(KeyboardInterrupt):
        line.update(Progress(10, 500.0))
    line.clear()
    text = "brevantis: 10 nodes, best 500"
    assert stream.getvalue() == f"\r{text}\r{' ' * len(text)}\r"


@pytest.mark.parametrize(
    "args, nodes, has_point",
    [(["--node-limit", "20"], 20, False), (["--node-limit", "255"], 260, True)],
    ids=["before the first point", "past it"],
)
def test_a_node_limit_stops_at_the_progress_line_that_reaches_it(files, args, nodes, has_point):
    # The first point comes after some 200 nodes; progress comes every 10.
    (files / "endless.mps").write_text(endless())
    run = brevantis("solve", "endless.mps", *args, "--json", cwd=files)
    document = json.loads(run.stdout)
    assert document["status"] == "ITERATION_LIMIT" and "node limit given" in document["note"]
    assert (document["values"] is not None) == has_point
    assert document["nodes"] == nodes
    assert run.returncode == (0 if has_point else 1)


@pytest.mark.parametrize("value", ["0", "2.5", "ten"])
def test_a_node_limit_must_be_a_number_of_nodes(files, value):
    run = brevantis("solve", "workshop.mps", "--node-limit", value, cwd=files)
    assert run.returncode == 2 and f"{value!r} is not a number of nodes >= 1" in run.stderr


def test_a_node_limit_reaches_every_portfolio_member(files):
    # The model as given runs to the node limit; the answer is a checked point.
    (files / "endless.mps").write_text(endless())
    run = brevantis("solve", "endless.mps", "--node-limit", "255", "--portfolio", "2", "--no-polish",
                    "--time-limit", "600", "--json", cwd=files)
    document = json.loads(run.stdout)
    assert run.returncode == 0 and document["status"] in ("ITERATION_LIMIT", "OPTIMAL")
    assert document["values"] is not None

"""Each rule of a solve's options holds alike in every layer: solve(), the
portfolio, the command line and the PuLP solver; and every error the
package raises is a brevantis_tools.Error that keeps its standard base."""

import argparse
import contextlib
import inspect
import io
import math
import re
from pathlib import Path

import pytest

import brevantis_tools
from brevantis_tools import Error, cli, options
from brevantis_tools._pool import parent
from brevantis_tools.errors import ModelMismatch, OptionError, SolverError
from brevantis_tools.model import Model
from brevantis_tools.solve import solve
from test_tools_cli import WORKSHOP

REFUSED = [-1.0, math.nan, True, "10", -math.inf]


def small():
    model = Model("small", "MAXIMIZE")
    x = model.add_variable("x", "INTEGER", 0.0, 3.0, 1.0)
    model.add_row("cap", "LESS_EQUAL", 2.5, [(x, 1.0)])
    return model


@pytest.mark.parametrize("limit", REFUSED, ids=repr)
def test_a_bad_time_limit_is_refused_by_every_layer(limit, tmp_path, capsys):
    for call in (
        lambda: solve(small(), time_limit=limit),
        lambda: solve(small(), portfolio=2, time_limit=limit),
        lambda: solve(small(), portfolio=2, member_time_limit=limit),
    ):
        with pytest.raises(OptionError, match="time limit must be a number of seconds >= 0"):
            call()
    pulp = pytest.importorskip("pulp")
    from brevantis_tools.pulp import BREVANTIS

    with pytest.raises(pulp.PulpSolverError, match="timeLimit must be a number of seconds >= 0"):
        BREVANTIS(timeLimit=limit)
    if isinstance(limit, float):
        (tmp_path / "w.mps").write_text(WORKSHOP)
        with pytest.raises(SystemExit) as ended:
            cli.main(["solve", str(tmp_path / "w.mps"), f"--time-limit={limit}"])
        assert ended.value.code == 2 and "is not a number of seconds >= 0" in capsys.readouterr().err


def test_an_infinite_time_limit_is_no_limit_in_every_layer(tmp_path, capsys, monkeypatch):
    # No limit: a solve that needs no child runs in this process.
    def no_child(*args, **kwargs):
        raise AssertionError("a child process for no limit")

    monkeypatch.setattr(parent, "solve_on_worker", no_child)
    assert solve(small(), time_limit=math.inf).objective == 2.0
    assert solve(small(), time_limit=math.inf, in_child=False).objective == 2.0
    assert solve(small(), portfolio=2, time_limit=math.inf, member_time_limit=math.inf).objective == 2.0
    (tmp_path / "w.mps").write_text(WORKSHOP)
    assert cli.main(["solve", str(tmp_path / "w.mps"), "--time-limit", "inf"]) == 0
    assert "Objective  30" in capsys.readouterr().out
    pulp = pytest.importorskip("pulp")
    from brevantis_tools.pulp import BREVANTIS

    prob = pulp.LpProblem("small", pulp.LpMaximize)
    x = prob.add_variable("x", 0, 3, cat=pulp.LpInteger)
    prob += x
    prob += x <= 2.5
    prob.solve(BREVANTIS(msg=False, timeLimit=math.inf))
    assert x.varValue == 2


@pytest.mark.parametrize("limit", [2.2e6, 1e7, 9.3e9, 1e300], ids=repr)
def test_any_finite_time_limit_fits_every_layer(limit, tmp_path, capsys):
    # Past some 24 days a wait's milliseconds overflow the kernel's C int,
    # past some 292 years Python's clock: each wait is a slice of the limit.
    import concurrent.futures

    assert solve(small(), time_limit=limit).objective == 2.0
    assert solve(small(), time_limit=limit, polish=True).objective == 2.0
    assert solve(small(), portfolio=2, time_limit=limit, member_time_limit=limit).objective == 2.0
    with concurrent.futures.ThreadPoolExecutor(2) as executor:
        assert solve(small(), portfolio=2, time_limit=limit, executor=executor).objective == 2.0
    (tmp_path / "w.mps").write_text(WORKSHOP)
    assert cli.main(["solve", str(tmp_path / "w.mps"), "--time-limit", repr(limit)]) == 0
    assert "Objective  30" in capsys.readouterr().out


@pytest.mark.parametrize(
    "value, says",
    [
        (2.5, "portfolio must be True, False, a number of members"),
        (0, "a portfolio needs at least 1 member, not 0"),
        ("yes", "portfolio must be"),
        ([[("bounds",)]], "portfolio must be"),
        ("x" * 10_000, "(10002 characters)"),  # the value echoed, cut short
    ],
)
def test_a_bad_portfolio_is_refused_before_any_solve(value, says):
    with pytest.raises(OptionError, match=f".*{says[:40]}".replace("(", r"\(").replace(")", r"\)")) as refused:
        solve(small(), portfolio=value)
    assert len(str(refused.value)) < 200


@pytest.mark.parametrize(
    "given, says",
    [
        ({"portfolio": 2, "relax": True}, "not its relaxation"),
        ({"portfolio": 2, "progress": print}, "takes no progress"),
        ({"portfolio": 2, "in_child": False}, "takes no progress or in_child=False"),
        # The search alone keeps a limit or progress only in a child; the tree keeps them here.
        ({"time_limit": 1.0, "in_child": False, "prove": False}, "needs a solve in a child process"),
        ({"progress": print, "in_child": False, "prove": False}, "needs a solve in a child process"),
    ],
)
def test_options_that_conflict(given, says):
    with pytest.raises(OptionError, match=says):
        options.conflicts(**{k: v for k, v in given.items() if k != "time_limit"}, limited="time_limit" in given)
    with pytest.raises(OptionError, match=says):
        solve(small(), **given)


def test_a_proving_solve_keeps_a_limit_and_progress_in_this_process():
    seen = []
    result = solve(small(), time_limit=60.0, in_child=False, progress=seen.append)
    assert (result.status, result.objective, result.proven) == ("OPTIMAL", 2.0, True)


def test_every_error_is_the_packages_and_keeps_its_standard_base():
    from brevantis_tools._extras import MissingExtra
    from brevantis_tools.drawing import DotNotFound
    from brevantis_tools.mps import MpsError
    from brevantis_tools.solve import SolveInterrupted, SolverProcessDied
    from brevantis_tools.tree import TraceError

    assert brevantis_tools.Error is Error
    for error, standard in [
        (OptionError, ValueError), (MpsError, ValueError), (TraceError, ValueError),
        (ModelMismatch, ValueError), (MissingExtra, ImportError), (DotNotFound, RuntimeError),
        (SolverError, RuntimeError), (SolverProcessDied, ChildProcessError),
    ]:  # fmt: skip
        assert issubclass(error, Error) and issubclass(error, standard), error
    # Ctrl-C is no error: except Exception must not swallow it.
    assert not issubclass(SolveInterrupted, Exception)


# -- the record of options: what a reader meets of an option comes from it

ROOT = Path(__file__).resolve().parents[2]


def words(text):
    return " ".join(text.split())


def test_the_docs_table_and_solves_parameters_are_the_records():
    assert (ROOT / "docs" / "_options.md").read_text() == options.table(), (
        "docs/_options.md is not the record's table: run the command at its top"
    )
    from brevantis_tools.drawing import DEFAULT_MAX_NODES

    assert options.BY_NAME["max_nodes"].default == DEFAULT_MAX_NODES
    keywords = [name for name in inspect.signature(solve).parameters if name != "model"]
    assert {name for name, option in options.BY_NAME.items() if "solve()" in option.layers} == set(keywords)
    assert words(options.parameters(keywords)) in words(solve.__doc__)


def test_every_option_a_help_names_its_parser_takes():
    for command in ("solve", "tree"):
        with pytest.raises(SystemExit), contextlib.redirect_stdout(io.StringIO()) as shown:
            cli.main([command, "--help"])
        named = set(re.findall(r"(?<![\w-])(--[a-z][a-z-]+)", shown.getvalue()))
        commands = next(a for a in cli._parser()._actions if isinstance(a, argparse._SubParsersAction))
        parser = commands.choices[command]
        taken = {flag for action in parser._actions for flag in action.option_strings}
        taken |= {"--" + flag[5:] for flag in taken if flag.startswith("--no-")}
        # tree's help names the solve option that saves a trace.
        assert named <= taken | {"--trace"}, (command, named - taken)


def test_the_portfolios_cost_is_stated_one_way():
    with pytest.raises(SystemExit), contextlib.redirect_stdout(io.StringIO()) as shown:
        cli.main(["solve", "--help"])
    for where, text in [("--help", shown.getvalue()), *((page, (ROOT / "docs" / page).read_text())
                        for page in ("modelling.md", "better-answers.md", "command-line.md"))]:  # fmt: skip
        assert words(options.PORTFOLIO_COST) in words(text), where


def test_every_install_line_works_from_a_clone():
    # Nothing is published: an extra installs from a clone's root (".[scipy]")
    # or from the wheel it builds, never by the bare name.
    pages = [ROOT / "README.md", *(ROOT / "docs").glob("*.md")]
    lines = [line for page in pages for line in page.read_text().splitlines() if "pip install" in line]
    assert lines and not [line for line in lines if re.search(r"pip install +['\"]?brevantis\[", line)]
    from brevantis_tools._extras import import_extra

    with pytest.raises(ImportError, match=r"pip install '\.\[draw\]' in the root folder of a clone"):
        import_extra("no_such_module_here", "draw", "drawing")

"""The README and the documentation pages say what the module does: their
Python programs run and print what their `# prints:` lines say, and the
trace and the command-line sessions they show are real output.

Every ```python block of README.md and docs/*.md is a complete program. Each
runs in a scratch folder with examples/ on the import path, so that the Dask
program imports parameter_sweep and a program that writes a model file
leaves the tree clean. A block that needs a part of brevantis_tools this
build lacks, or an optional package that is not installed (PuLP, graphviz),
is skipped with the reason; any other failed import fails it.
"""

import ast
import importlib
import importlib.util
import os
import re
import shlex
import subprocess
import sys
from pathlib import Path

import pytest

from test_tools_cli import BREVANTIS

ROOT = Path(__file__).resolve().parents[2]
PAGES = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]
# Fences may be indented inside list items; the indent is removed with them.
BLOCK = re.compile(r"^( *)```(\w+)\n(.*?)^\1```$", re.MULTILINE | re.DOTALL)
# The optional packages, by the extra that brings each.
EXTRAS = {"pulp": ".[pulp]", "graphviz": ".[draw]", "scipy": ".[scipy]", "cvxpy": ".[cvxpy]", "pyomo": ".[pyomo]"}


def blocks(language: str) -> list[tuple[str, str]]:
    """(where, code) of every block in the language, where being page:line."""
    found = []
    for page in PAGES:
        text = page.read_text()
        for match in BLOCK.finditer(text):
            if match.group(2) == language:
                indent = len(match.group(1))
                code = "".join(line[indent:] for line in match.group(3).splitlines(True))
                line = text.count("\n", 0, match.start()) + 1
                found.append((f"{page.relative_to(ROOT)}:{line}", code))
    return found


PROGRAMS = blocks("python")


# distributed may log a failed heartbeat while a LocalCluster shuts down (an
# open Dask issue, more frequent on a slow machine or under the sanitizers):
# the record and its traceback, up to the next log record or the end.
DASK_SHUTDOWN_NOISE = re.compile(
    r"^\S+ \S+ - distributed\.worker - ERROR - Failed to communicate with scheduler"
    r" during heartbeat\.\n(?:(?!\S+ \S+ - \w).*\n)*",
    re.MULTILINE,
)


def missing_part(code: str) -> str | None:
    """Why the program cannot run in this build, or None when it can."""
    for node in ast.walk(ast.parse(code)):
        if isinstance(node, ast.Import):
            wanted = [(alias.name, None) for alias in node.names]
        elif isinstance(node, ast.ImportFrom) and node.module:
            wanted = [(node.module, alias.name) for alias in node.names]
        else:
            continue
        for module, name in wanted:
            top = module.partition(".")[0]
            if top in EXTRAS and importlib.util.find_spec(top) is None:
                return f"needs {top} (pip install '{EXTRAS[top]}')"
            if top != "brevantis_tools":
                continue
            try:
                imported = importlib.import_module(module)
            except ImportError as error:
                # A part not in this build, or one that names its missing extra.
                if error.name == module or "pip install '.[" in str(error) or error.name in EXTRAS:
                    return f"{module}: {error}"
                raise
            if name is not None and not hasattr(imported, name):
                # A package's submodule is not an attribute until imported.
                is_package = hasattr(imported, "__path__")
                if not (is_package and importlib.util.find_spec(f"{module}.{name}")):
                    return f"{module} has no {name} in this build"
    return None


def run_python(code: str, cwd: Path) -> str:
    # As a user runs it: with PYTHONUNBUFFERED set, Python would leave C's
    # stdout unbuffered too, and hide a missing flush.
    env = {name: value for name, value in os.environ.items() if name != "PYTHONUNBUFFERED"}
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [str(ROOT / "examples"), env.get("PYTHONPATH")]))
    run = subprocess.run(
        [sys.executable, "-W", "error", "-c", code],
        capture_output=True,
        text=True,
        timeout=120,
        cwd=cwd,
        env=env,
    )
    # Warnings are errors, as in the tests themselves, and the workers that
    # Dask starts inherit that; stderr must stay empty all the same.
    stderr = DASK_SHUTDOWN_NOISE.sub("", run.stderr)
    assert (run.returncode, stderr) == (0, ""), run.stderr
    return run.stdout


def test_the_readme_shows_the_quickstart_with_its_answer():
    readme = [code for where, code in PROGRAMS if where.startswith("README.md:")]
    assert len(readme) == 1 and "# prints: OPTIMAL 24.0 [0.0, 6.0]" in readme[0]


@pytest.mark.parametrize("code", [code for _, code in PROGRAMS], ids=[where for where, _ in PROGRAMS])
def test_program_prints_what_it_says(code, tmp_path):
    expected = [line.split("# prints: ", 1)[1] for line in code.splitlines() if "# prints: " in line]
    assert expected, "a program on a page should say what it prints"
    if reason := missing_part(code):
        pytest.skip(reason)
    assert run_python(code, tmp_path).splitlines() == expected


def test_the_trace_shown_is_the_production_plan_output():
    (trace,) = [code for _, code in blocks("text") if "------- Branch & Bound Solver -------" in code]
    run = subprocess.run(
        [sys.executable, str(ROOT / "examples" / "production_plan.py")],
        capture_output=True, text=True, timeout=120, check=True,
    )
    # The one line that depends on the machine.
    def steady(text: str) -> str:
        return re.sub(r"^Solve Time: .*$", "Solve Time: ...", text, flags=re.MULTILINE)

    assert steady(run.stdout) == steady(trace)


# A ```text block that starts with "$ brevantis" is a session: commands, each
# followed by what it prints.
SESSIONS = [(where, code) for where, code in blocks("text") if code.startswith("$ brevantis ")]
COMMAND = re.compile(r"^\$ (.*)\n((?:(?!\$ ).*\n)*)", re.MULTILINE)


def test_a_page_shows_a_command_line_session():
    assert any(where.startswith("docs/command-line.md:") for where, _ in SESSIONS)


@pytest.mark.parametrize("where, session", SESSIONS, ids=[where for where, _ in SESSIONS])
def test_command_line_session_prints_what_the_page_shows(where, session, tmp_path):
    # The files a command reads are the ones the pages' programs write
    # (Path("workshop.mps").write_text(...)): the session runs on them, so
    # that the output shown cannot drift from the model shown.
    for command, shown in COMMAND.findall(session):
        program, *args = shlex.split(command)
        assert program == "brevantis"
        for name in args:
            for _, code in PROGRAMS:
                if f'Path("{name}").write_text(' in code:
                    run_python(code, tmp_path)
        run = subprocess.run([BREVANTIS, *args], capture_output=True, text=True, cwd=tmp_path,
                             timeout=120)
        assert (run.stdout, run.stderr) == (shown, ""), f"$ {command}"

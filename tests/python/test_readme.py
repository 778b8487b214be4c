"""The README says what the module does: its Python programs run and print
what their `# prints:` lines say, and its trace is the example's real output.

Every ```python block is a complete program. They run in examples/, as the
Dask program asks, so that it imports parameter_sweep.
"""

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
README = (ROOT / "README.md").read_text()
# Fences may be indented inside list items; the indent is removed with them.
BLOCK = re.compile(r"^( *)```(\w+)\n(.*?)^\1```$", re.MULTILINE | re.DOTALL)


def blocks(language: str) -> list[str]:
    found = []
    for match in BLOCK.finditer(README):
        if match.group(2) == language:
            indent = len(match.group(1))
            found.append("".join(line[indent:] for line in match.group(3).splitlines(True)))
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


def run_python(code: str) -> str:
    # As a user runs it: with PYTHONUNBUFFERED set, Python would leave C's
    # stdout unbuffered too, and hide a missing flush.
    env = {name: value for name, value in os.environ.items() if name != "PYTHONUNBUFFERED"}
    run = subprocess.run(
        [sys.executable, "-W", "error", "-c", code],
        capture_output=True,
        text=True,
        timeout=120,
        cwd=ROOT / "examples",
        env=env,
    )
    # Warnings are errors, as in the tests themselves, and the workers that
    # Dask starts inherit that; stderr must stay empty all the same.
    stderr = DASK_SHUTDOWN_NOISE.sub("", run.stderr)
    assert (run.returncode, stderr) == (0, ""), run.stderr
    return run.stdout


def test_readme_has_its_programs():
    assert len(PROGRAMS) >= 4


@pytest.mark.parametrize("code", PROGRAMS, ids=[f"block{i}" for i in range(len(PROGRAMS))])
def test_readme_program_prints_what_it_says(code):
    expected = [line.split("# prints: ", 1)[1] for line in code.splitlines() if "# prints: " in line]
    assert expected, "a README program should say what it prints"
    assert run_python(code).splitlines() == expected


def test_readme_trace_is_the_production_plan_output():
    (trace,) = [block for block in blocks("text") if "Branch & Bound Solver" in block]
    run = subprocess.run(
        [sys.executable, str(ROOT / "examples" / "production_plan.py")],
        capture_output=True, text=True, timeout=120, check=True,
    )
    # The one line that depends on the machine.
    def steady(text: str) -> str:
        return re.sub(r"^Solve Time: .*$", "Solve Time: ...", text, flags=re.MULTILINE)

    assert steady(run.stdout) == steady(trace)


"""Notebooks, run through a real Jupyter kernel: the trace reaches a cell's
output, and examples/tour.ipynb runs from top to bottom.

The kernel is this interpreter, named by a kernel spec in a temporary
folder; Jupyter's and IPython's own folders are temporary too, so nothing
is read from or written to the user's home.
"""

import json
import os
import sys
from pathlib import Path

import nbclient
import nbformat
import pytest

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"
KERNEL = "brevantis-tests"


@pytest.fixture
def run_notebook(tmp_path, monkeypatch):
    """Executes a notebook in the given folder; returns it with its outputs."""
    spec = tmp_path / "jupyter" / "kernels" / KERNEL
    spec.mkdir(parents=True)
    (spec / "kernel.json").write_text(json.dumps({
        "argv": [sys.executable, "-m", "ipykernel_launcher", "-f", "{connection_file}"],
        "display_name": KERNEL,
        "language": "python",
    }))
    monkeypatch.setenv("JUPYTER_PATH", str(tmp_path / "jupyter"))
    for variable, folder in (
        ("JUPYTER_CONFIG_DIR", "config"), ("JUPYTER_DATA_DIR", "data"),
        ("JUPYTER_RUNTIME_DIR", "runtime"), ("IPYTHONDIR", "ipython"),
    ):
        monkeypatch.setenv(variable, str(tmp_path / folder))
    monkeypatch.setenv("JUPYTER_PLATFORM_DIRS", "1")  # else jupyter_core warns of a coming change

    def run(notebook, folder):
        client = nbclient.NotebookClient(
            notebook, kernel_name=KERNEL, timeout=120, resources={"metadata": {"path": str(folder)}}
        )
        # ipykernel leaves fd 1 alone under pytest, which it tells by this variable.
        env = {name: value for name, value in os.environ.items() if name != "PYTEST_CURRENT_TEST"}
        return client.execute(env=env)

    return run


def text_output(cell) -> str:
    return "".join(output.get("text", "") for output in cell.outputs if output.output_type == "stream")


def test_a_cell_shows_the_trace_of_its_solve(run_notebook, tmp_path):
    # The kernel forwards fd 1 from a thread of its own, in its own time: a
    # trace written just before the cell ends can miss the cell's output,
    # so the cell gives it a second.
    cell = nbformat.v4.new_code_cell(
        "import sys, time\n"
        f"sys.path.insert(0, {str(EXAMPLES)!r})\n"
        "import brevantis, production_plan\n"
        "solver = brevantis.Solver()\n"
        "solver.set_verbose(True)\n"
        "solution = solver.solve(production_plan.build_problem())\n"
        "time.sleep(1)\n"
        "print('the cell goes on')\n"
    )
    notebook = run_notebook(nbformat.v4.new_notebook(cells=[cell]), tmp_path)
    text = text_output(notebook.cells[0])
    for line in ("------- Branch & Bound Solver -------", "Node 8: New integer solution found! "
                 "Objective: 25 [4, 2, 2]", "Solution Status: Optimal", "the cell goes on"):
        assert line in text.splitlines()


def test_tour_runs_from_top_to_bottom(run_notebook):
    path = EXAMPLES / "tour.ipynb"
    notebook = nbformat.read(path, as_version=4)
    assert all(not cell.get("outputs") for cell in notebook.cells if cell.cell_type == "code"), (
        "the tour is stored without outputs"
    )
    notebook = run_notebook(notebook, EXAMPLES)  # raises CellExecutionError on a failed cell
    outputs = [output for cell in notebook.cells if cell.cell_type == "code" for output in cell.outputs]
    assert any("image/svg+xml" in output.get("data", {}) for output in outputs), "no tree drawn"
    assert any("Node 1 at depth 0" in output.get("text", "") for output in outputs), "no trace shown"

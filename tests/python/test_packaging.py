"""The wheel as a user gets it: built by `pip wheel .`, installed into a fresh
virtual environment that sees nothing of the project, and run there."""

import subprocess
import sys
import zipfile
from email.parser import Parser
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]


@pytest.fixture(scope="module")
def wheel(tmp_path_factory):
    dist = tmp_path_factory.mktemp("dist")
    # No build isolation: the build tools are already in this environment,
    # and the build directory is shared with the development install.
    subprocess.run(
        [sys.executable, "-m", "pip", "wheel", "--quiet", "--no-build-isolation", "--no-deps",
         "--wheel-dir", str(dist), str(ROOT)],
        check=True,
    )
    (built,) = dist.glob("brevantis-*.whl")
    return built


def test_wheel_holds_the_module_stubs_license_and_metadata(wheel):
    with zipfile.ZipFile(wheel) as archive:
        names = set(archive.namelist())
        dist_info = next(n.split("/")[0] for n in names if n.endswith(".dist-info/METADATA"))
        metadata = Parser().parsestr(archive.read(f"{dist_info}/METADATA").decode())

    assert any(n.startswith("brevantis.cpython-312-") and n.endswith(".so") for n in names)
    assert {"brevantis.pyi", "brevantis-stubs/__init__.pyi"} <= names
    assert f"{dist_info}/licenses/LICENSE" in names
    assert metadata["Name"] == "brevantis"
    assert metadata["Version"] == "0.1.0"
    assert metadata["License-Expression"] == "MIT"
    assert metadata["Summary"]
    assert "Programming Language :: Python :: 3.12" in metadata.get_all("Classifier")
    assert metadata["Description-Content-Type"] == "text/markdown"


def test_wheel_installs_and_runs_an_example_in_a_fresh_environment(wheel, tmp_path):
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", str(venv)], check=True)
    python = venv / "bin" / "python"
    # This environment's pip installs into the new one: no index, no other package.
    subprocess.run(
        [sys.executable, "-m", "pip", "--python", str(python), "install", "--quiet",
         "--no-index", "--no-deps", str(wheel)],
        check=True,
    )

    where = subprocess.run(
        [python, "-c", "import brevantis; print(brevantis.__file__)"],
        cwd=tmp_path, capture_output=True, text=True, check=True,
    )
    assert Path(where.stdout.strip()).is_relative_to(venv)

    run = subprocess.run(
        [python, ROOT / "examples" / "production_plan.py", "--quiet"],
        cwd=tmp_path, capture_output=True, text=True,
    )
    assert run.returncode == 0, run.stdout + run.stderr
    assert "status:    OPTIMAL" in run.stdout

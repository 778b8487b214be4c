"""Import of the extension module: docstring, contents, silence, version guard."""

import glob
import json
import os
import shutil
import subprocess

import pytest

import brevantis

# What the interpreter puts into any extension module loaded from a file
# (compare vars(_json)); source modules add __builtins__ and __cached__, these don't.
STANDARD_ATTRIBUTES = ["__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__"]

# In registration order: each enumeration followed by its exported members.
CONTENTS = [
    "VariableType", "CONTINUOUS", "INTEGER", "BINARY",
    "ObjectiveType", "MAXIMIZE", "MINIMIZE",
    "ConstraintType", "LESS_EQUAL", "GREATER_EQUAL", "EQUAL",
    "SolutionStatus", "OPTIMAL", "INFEASIBLE",
    "Solution", "Problem", "Solver",
]


def test_docstring():
    assert brevantis.__doc__ == "Python bindings for the Brevantis C++ library"


def test_attributes_are_exactly_the_contents_in_registration_order():
    # The module dict keeps insertion order, so this also pins the order of registration.
    assert list(vars(brevantis)) == STANDARD_ATTRIBUTES + CONTENTS


@pytest.mark.parametrize(
    "enum, names",
    [
        (brevantis.VariableType, ["CONTINUOUS", "INTEGER", "BINARY"]),
        (brevantis.ObjectiveType, ["MAXIMIZE", "MINIMIZE"]),
        (brevantis.ConstraintType, ["LESS_EQUAL", "GREATER_EQUAL", "EQUAL"]),
        (brevantis.SolutionStatus, ["OPTIMAL", "INFEASIBLE"]),
    ],
    ids=["VariableType", "ObjectiveType", "ConstraintType", "SolutionStatus"],
)
def test_exported_members_are_the_enumeration_members(enum, names):
    for name in names:
        assert getattr(brevantis, name) is getattr(enum, name)


def test_import_writes_nothing(run_python):
    result = run_python("import brevantis")
    assert (result.returncode, result.stdout, result.stderr) == (0, b"", b"")


def find_python313():
    candidates = [os.environ.get("PYTHON313", ""), shutil.which("python3.13") or ""]
    try:
        root = subprocess.run(
            ["pyenv", "root"], capture_output=True, text=True, check=True
        ).stdout.strip()
        pattern = os.path.join(root, "versions", "3.13*", "bin", "python3.13")
        candidates += sorted(glob.glob(pattern))
    except (OSError, subprocess.CalledProcessError):
        pass
    candidates += ["/usr/bin/python3.13", "/usr/local/bin/python3.13"]
    for candidate in candidates:
        if not (candidate and os.access(candidate, os.X_OK)):
            continue
        probe = subprocess.run(
            [candidate, "-c", "import sys; print(sys.version_info[:2] == (3, 13))"],
            capture_output=True,
            text=True,
        )
        if probe.stdout.strip() == "True":
            return candidate
    return None


@pytest.fixture(scope="module")
def python313():
    path = find_python313()
    if path is None:
        pytest.skip("no Python 3.13 interpreter found (set PYTHON313 to one)")
    return path


# Imports the module under its plain name from `folder` and reports the outcome as JSON.
IMPORT_PROBE = """
import json, os, sys
if {lazy}:
    sys.setdlopenflags(os.RTLD_LAZY)
sys.path.insert(0, {folder!r})
try:
    import brevantis
    outcome = None
except ImportError as error:
    outcome = str(error)
print(json.dumps({{"error": outcome, "version": sys.version}}))
"""


def import_under(python, folder, lazy, run_python):
    result = run_python(IMPORT_PROBE.format(lazy=lazy, folder=str(folder)), python, isolated=True)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


@pytest.fixture
def plain_copy(tmp_path):
    shutil.copy(brevantis.__file__, tmp_path / "brevantis.so")
    return tmp_path


def test_other_interpreter_version_is_refused_by_the_initialiser(python313, plain_copy, run_python):
    # Lazy binding lets the initialiser run although the module needs a
    # symbol that 3.13 no longer exports (see the next test).
    outcome = import_under(python313, plain_copy, True, run_python)
    assert outcome["error"] == (
        "Python version mismatch: module was compiled for Python 3.12, "
        f"but the interpreter version is incompatible: {outcome['version']}."
    )


def test_other_interpreter_version_without_lazy_binding_is_refused_by_the_loader(
    python313, plain_copy, run_python
):
    # The interpreter dlopens with RTLD_NOW: every symbol the file imports is
    # resolved before PyInit_brevantis can run, and 3.13's libpython lacks one
    # that pybind11 3.0.1 built against 3.12 calls (_PyThreadState_UncheckedGet,
    # renamed in 3.13), so the dynamic loader refuses the file first.
    outcome = import_under(python313, plain_copy, False, run_python)
    assert outcome["error"].startswith(f"{plain_copy / 'brevantis.so'}: undefined symbol: ")

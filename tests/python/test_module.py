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


# Imports the module under its plain name from `folder`, as a user would (the
# interpreter's default loader flags), and reports the outcome as JSON.
IMPORT_PROBE = """
import json, sys
sys.path.insert(0, {folder!r})
try:
    import {name}
    outcome = None
except ImportError as error:
    outcome = str(error)
print(json.dumps({{"error": outcome, "version": sys.version}}))
"""


def compiled_modules():
    """The wheel's compiled modules by their plain names: the search's, and
    the exact LP's of the companion package."""
    from brevantis_tools import _lp

    return {"brevantis": brevantis.__file__, "_lp": _lp.__file__}


@pytest.mark.parametrize("name", ["brevantis", "_lp"])
def test_other_interpreter_version_is_refused_with_the_modules_own_message(
    name, python313, tmp_path, run_python
):
    shutil.copy(compiled_modules()[name], tmp_path / f"{name}.so")
    result = run_python(IMPORT_PROBE.format(folder=str(tmp_path), name=name), python313, isolated=True)
    assert result.returncode == 0, result.stderr
    outcome = json.loads(result.stdout)
    assert outcome["error"] == (
        "Python version mismatch: module was compiled for Python 3.12, "
        f"but the interpreter version is incompatible: {outcome['version']}."
    )


# Where the 3.13 interpreter's C API symbols live: its shared libpython, or
# the executable itself when it was built without one.
LIBPYTHON_PROBE = """
import os, sys, sysconfig
if sysconfig.get_config_var("Py_ENABLE_SHARED"):
    path = os.path.join(sysconfig.get_config_var("LIBDIR"), sysconfig.get_config_var("LDLIBRARY"))
else:
    path = sys.executable
print(os.path.realpath(path))
"""


def dynamic_symbols(path, *nm_options):
    """Maps each dynamic symbol nm lists for `path` to its one-letter type."""
    listing = subprocess.run(
        ["nm", "-D", "--format=posix", *nm_options, str(path)],
        capture_output=True, text=True, check=True,
    ).stdout
    return {name.split("@")[0]: kind for name, kind, *_ in map(str.split, listing.splitlines())}


@pytest.mark.parametrize("name", ["brevantis", "_lp"])
def test_module_needs_no_python_symbol_that_the_next_interpreter_lacks(name, python313, run_python):
    # A strong reference to a symbol that 3.13 does not export makes its
    # loader refuse the file before the version check can run; the symbols
    # declared weak in the binding are the ones allowed to be missing.
    if shutil.which("nm") is None:
        pytest.skip("nm (binutils) not found")
    needed = {
        symbol for symbol, kind in dynamic_symbols(compiled_modules()[name], "--undefined-only").items()
        if symbol.startswith(("Py", "_Py")) and kind == "U"
    }
    assert needed, "no Python symbols found: the listing is not what this test expects"
    libpython = run_python(LIBPYTHON_PROBE, python313, isolated=True).stdout.decode().strip()
    exported = dynamic_symbols(libpython, "--defined-only")
    missing = sorted(needed - set(exported))
    assert not missing, f"{libpython} lacks symbols that {name} needs: {', '.join(missing)}"

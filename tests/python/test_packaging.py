"""The release as users get it: the sdist and the manylinux wheel that
scripts/release.sh builds (the `release` fixture), each checked and installed
into a fresh virtual environment that sees nothing of the project, and the
module built from the sdist in a user's environment that holds another
pybind11 than the pinned one. test_wheel_platform.py checks where the wheel loads.

pyproject.toml is the one place of the version and of the pybind11 pin.

`release_venv` is the wheel installed with its extras and no index, as a
user's environment: a check of what the release installs runs there with
`python_in(release_venv, code, cwd)`, or a command of the venv with
`in_venv(release_venv, "brevantis", ...)`. An extra added to RELEASE_EXTRAS
is installed there too, from the versions requirements-dev.txt pins.
"""

import json
import os
import re
import subprocess
import sys
import tarfile
import tomllib
import zipfile
from email.parser import Parser
from pathlib import Path

import pytest

pytestmark = pytest.mark.packaging

ROOT = Path(__file__).resolve().parents[2]
PYPROJECT = tomllib.loads((ROOT / "pyproject.toml").read_text())
VERSION = PYPROJECT["project"]["version"]
(PINNED_PYBIND11,) = [
    requirement.removeprefix("pybind11==")
    for requirement in PYPROJECT["build-system"]["requires"]
    if requirement.startswith("pybind11==")
]
# A newer pybind11 whose signature lines differ from the pinned one's.
OTHER_PYBIND11 = "3.1.0"
# The extras of the release environment.
RELEASE_EXTRAS = ("draw", "pulp", "scipy", "cvxpy", "pyomo")
# The PuLP line the pulp extra allows besides the one requirements-dev.txt
# pins; scripts/test-release.sh runs the PuLP solver's tests with it.
OTHER_PULP = "3.3.2"
# dir(brevantis) as it was before the companion package came into the wheel:
# everything new goes there, and the module stays as it is.
MODULE_SURFACE = [
    "BINARY", "CONTINUOUS", "ConstraintType", "EQUAL", "GREATER_EQUAL", "INFEASIBLE", "INTEGER",
    "LESS_EQUAL", "MAXIMIZE", "MINIMIZE", "OPTIMAL", "ObjectiveType", "Problem", "Solution",
    "SolutionStatus", "Solver", "VariableType", "__doc__", "__file__", "__loader__", "__name__",
    "__package__", "__spec__",
]

# Every function's and class's docstring, keyed by qualified name: the
# signature lines pybind11 writes depend on its version.
DOCSTRINGS = """
import brevantis, json
docs = {}
for class_name, cls in vars(brevantis).items():
    if isinstance(cls, type):
        docs[class_name] = cls.__doc__
        for name, member in vars(cls).items():
            doc = getattr(getattr(member, "fget", member), "__doc__", None)
            if isinstance(doc, str):
                docs[f"{class_name}.{name}"] = doc
print(json.dumps(docs))
"""


def run(*args, **kwargs):
    completed = subprocess.run(args, capture_output=True, text=True, **kwargs)
    assert completed.returncode == 0, completed.stdout + completed.stderr
    return completed


def fresh_venv(path: Path) -> Path:
    """A virtual environment without pip; this environment's pip installs into it."""
    run(sys.executable, "-m", "venv", "--without-pip", str(path))
    return path / "bin" / "python"


def pip_into(python: Path, *args, **kwargs):
    return run(sys.executable, "-m", "pip", "--python", str(python), "install", "--quiet",
               *args, **kwargs)


def dev_pin(requirement: str) -> str:
    """The pin of requirements-dev.txt for the package a requirement names:
    "graphviz>=0.20" gives "graphviz==0.21"."""
    name = re.match(r"[A-Za-z0-9._-]+", requirement).group()
    lines = (ROOT / "requirements-dev.txt").read_text().splitlines()
    pins = [line for line in lines if line.lower().startswith(f"{name.lower()}==")]
    assert len(pins) == 1, f"requirements-dev.txt should pin {name} once, with =="
    return pins[0]


def user_environment(venv: Path) -> dict:
    """The variables of a shell with only that environment active."""
    ours = Path(sys.prefix)
    path = [entry for entry in os.environ["PATH"].split(os.pathsep)
            if entry and not Path(entry).is_relative_to(ours)]
    return dict(os.environ, PATH=os.pathsep.join([str(venv / "bin"), *path]),
                VIRTUAL_ENV=str(venv))


@pytest.fixture(scope="module")
def sdist(release):
    (built,) = release.glob("brevantis-*.tar.gz")
    return built


def in_venv(python: Path, *args, cwd: Path):
    """Runs a command with only the environment of that python active, so
    that a program of its bin folder ("brevantis") runs by its name."""
    return run(*args, cwd=cwd, env=user_environment(python.parent.parent))


def python_in(python: Path, code: str, cwd: Path):
    """Runs code with that python, isolated from the project and the user's site."""
    return in_venv(python, python, "-I", "-c", code, cwd=cwd)


@pytest.fixture(scope="module")
def wheelhouse(tmp_path_factory):
    """The packages of RELEASE_EXTRAS, and what they need, as wheels: the
    release environment installs from here with no index."""
    folder = tmp_path_factory.mktemp("wheelhouse")
    extras = PYPROJECT["project"]["optional-dependencies"]
    pins = [dev_pin(requirement) for extra in RELEASE_EXTRAS for requirement in extras[extra]]
    # Both PuLP lines (one download each, since they conflict): an install
    # picks the newer, unless one is there already.
    for requirements in (pins, [f"pulp=={OTHER_PULP}"]):
        run(sys.executable, "-m", "pip", "download", "--quiet", "--only-binary=:all:",
            "--dest", str(folder), *requirements)
    return folder


@pytest.fixture(scope="module")
def release_venv(wheel, wheelhouse, tmp_path_factory):
    """A fresh environment with the release wheel and its extras, installed with no index;
    its python."""
    python = fresh_venv(tmp_path_factory.mktemp("release") / "venv")
    pip_into(python, "--no-index", "--find-links", str(wheelhouse),
             f"{wheel}[{','.join(RELEASE_EXTRAS)}]")
    return python


@pytest.fixture(scope="module")
def other_pybind11_venv(tmp_path_factory):
    venv = tmp_path_factory.mktemp("user") / "venv"
    pip_into(fresh_venv(venv), f"pybind11=={OTHER_PYBIND11}")
    return venv


@pytest.fixture(scope="module")
def installed_from_sdist(sdist, other_pybind11_venv):
    """The module built from the sdist by pip's default, isolated build."""
    python = other_pybind11_venv / "bin" / "python"
    pip_into(python, str(sdist), env=user_environment(other_pybind11_venv))
    return python


def test_the_release_command_builds_first_thing_after_a_clone(tmp_path):
    # As a user runs it: in a clone of HEAD that no build has touched, from
    # a shell with no environment active. The clone's .venv is the one these
    # tests run in (env.sh keeps a .venv that exists, and reinstalls only
    # requirements that differ from HEAD's), so this costs one release
    # build, not a second install of every tool.
    if not (ROOT / ".git").exists():
        pytest.skip("not a git checkout")
    clone = tmp_path / "clone"
    run("git", "clone", "--quiet", str(ROOT), str(clone))
    ours = Path(sys.prefix)
    (clone / ".venv").symlink_to(ours)
    assert not (clone / "build").exists()
    shell = {key: value for key, value in os.environ.items() if key != "VIRTUAL_ENV"}
    shell["PATH"] = os.pathsep.join(entry for entry in os.environ["PATH"].split(os.pathsep)
                                    if entry and not Path(entry).is_relative_to(ours))
    run("./scripts/release.sh", cwd=clone, env=shell)
    assert sorted(path.name for path in (clone / "dist").iterdir()) == [
        f"brevantis-{VERSION}-cp312-cp312-manylinux_2_28_x86_64.whl",
        f"brevantis-{VERSION}.tar.gz",
    ]


def test_sdist_holds_what_the_build_needs_and_nothing_built(sdist):
    top = f"brevantis-{VERSION}/"
    with tarfile.open(sdist) as archive:
        names = {name.removeprefix(top) for name in archive.getnames()}

    needed = {"pyproject.toml", "CMakeLists.txt", "LICENSE", "README.md",
              "cmake/BrevantisConfig.cmake.in", "python/brevantis.pyi",
              "python/brevantis_module.cpp", "python/lp_module.cpp",
              "python/brevantis_tools/_lp.pyi"}
    needed |= {str(path.relative_to(ROOT)) for folder in ("include", "src", "lp")
               for path in (ROOT / folder).rglob("*") if path.is_file()}
    assert needed <= names
    built = [name for name in names
             if name.split("/")[0] in ("build", ".venv", "dist") or name.endswith((".so", ".o", ".whl"))]
    assert built == []


def test_twine_accepts_the_sdist_and_the_wheel(sdist, wheel):
    run(sys.executable, "-m", "twine", "check", "--strict", str(sdist), str(wheel))


def test_wheel_holds_the_module_stubs_license_and_metadata(wheel):
    with zipfile.ZipFile(wheel) as archive:
        names = set(archive.namelist())
        dist_info = next(n.split("/")[0] for n in names if n.endswith(".dist-info/METADATA"))
        metadata = Parser().parsestr(archive.read(f"{dist_info}/METADATA").decode())

    assert any(n.startswith("brevantis.cpython-312-") and n.endswith(".so") for n in names)
    assert any(n.startswith("brevantis_tools/_lp.cpython-312-") and n.endswith(".so") for n in names)
    assert {"brevantis.pyi", "brevantis-stubs/__init__.pyi", "brevantis_tools/_lp.pyi"} <= names
    assert f"{dist_info}/licenses/LICENSE" in names
    assert metadata["Name"] == "brevantis"
    assert metadata["Version"] == VERSION
    assert metadata["License-Expression"] == "MIT"
    assert metadata["Summary"]
    assert "Programming Language :: Python :: 3.12" in metadata.get_all("Classifier")
    assert metadata["Description-Content-Type"] == "text/markdown"


def test_wheel_has_the_manylinux_tag_the_docs_name(wheel):
    name, version, python_tag, abi_tag, platform_tag = wheel.stem.split("-")
    assert (name, version, python_tag, abi_tag) == ("brevantis", VERSION, "cp312", "cp312")
    assert platform_tag == "manylinux_2_28_x86_64"
    # One tag, not also the older ones the wheel happens to meet.
    with zipfile.ZipFile(wheel) as archive:
        (dist_info,) = {n.split("/")[0] for n in archive.namelist() if n.endswith(".dist-info/WHEEL")}
        tags = Parser().parsestr(archive.read(f"{dist_info}/WHEEL").decode()).get_all("Tag")
    assert tags == [f"cp312-cp312-{platform_tag}"]
    # The file names the docs give for the wheel (its build steps, auditwheel's report).
    pages = [ROOT / "README.md", *(ROOT / "docs").glob("*.md")]
    named = re.findall(r"-cp312-cp312-(\w+)\.whl", "".join(page.read_text() for page in pages))
    assert named and set(named) == {platform_tag}


def test_wheel_installs_and_runs_an_example_in_a_fresh_environment(release_venv, tmp_path):
    where = python_in(release_venv, "import brevantis; print(brevantis.__file__)", tmp_path)
    assert Path(where.stdout.strip()).is_relative_to(release_venv.parent.parent)
    example = in_venv(release_venv, release_venv, ROOT / "examples" / "production_plan.py",
                      "--quiet", cwd=tmp_path)
    assert "status:    OPTIMAL" in example.stdout


def test_the_module_surface_is_what_it_was_before_the_companion_package(release_venv, tmp_path):
    surface = python_in(release_venv, "import brevantis, json; print(json.dumps(dir(brevantis)))",
                        tmp_path)
    assert json.loads(surface.stdout) == MODULE_SURFACE


TRACE_AND_TREE = """
import json, sys
sys.path.insert(0, {examples!r})
import brevantis_tools, graphviz, production_plan
from brevantis_tools.trace import solve_with_trace
from brevantis_tools.tree import parse_trace

solution, trace = solve_with_trace(production_plan.build_problem())
tree = parse_trace(trace)
from brevantis_tools.drawing import draw
draw(tree, "tree.svg")
print(json.dumps([brevantis_tools.__file__, brevantis_tools.__version__, graphviz.__file__,
                  tree.nodes_processed, solution.get_objective_value()]))
"""


def test_the_released_tools_capture_a_trace_and_draw_its_tree(release_venv, tmp_path):
    code = TRACE_AND_TREE.format(examples=str(ROOT / "examples"))
    tools, version, graphviz, nodes, objective = json.loads(
        python_in(release_venv, code, tmp_path).stdout
    )
    venv = release_venv.parent.parent
    assert Path(tools).is_relative_to(venv) and Path(graphviz).is_relative_to(venv)
    assert version == VERSION
    assert (nodes, objective) == (11, 25.0)
    svg = (tmp_path / "tree.svg").read_text()
    assert svg.startswith("<?xml") and "workshop: 11 nodes processed" in svg


PULP_MODEL = """
import json, pulp, brevantis_tools
from brevantis_tools.pulp import BREVANTIS

prob = pulp.LpProblem("workshop", pulp.LpMaximize)
tables = prob.add_variable("tables", 0, 10, cat=pulp.LpInteger)
chairs = prob.add_variable("chairs", 0, 10, cat=pulp.LpInteger)
prob += 5 * tables + 4 * chairs + 1
prob += 6 * tables + 4 * chairs <= 24, "wood"
stats = prob.solve(BREVANTIS(msg=False))
print(json.dumps([pulp.__file__, pulp.__version__, brevantis_tools.__file__, int(stats.status),
                  stats.has_solution, stats.objective, tables.varValue, chairs.varValue]))
"""


def test_the_released_pulp_solver_solves_a_pulp_model(release_venv, tmp_path):
    pulp_file, pulp_version, tools, status, has_solution, objective, *values = json.loads(
        python_in(release_venv, PULP_MODEL, tmp_path).stdout
    )
    venv = release_venv.parent.parent
    assert Path(pulp_file).is_relative_to(venv) and Path(tools).is_relative_to(venv)
    # The newest PuLP the extra allows: the line pip installs today.
    assert f"pulp=={pulp_version}" == dev_pin("pulp")
    # Optimal: the tree over the exact LP proves the search's point.
    assert (status, has_solution, objective, values) == (1, True, 25.0, [0.0, 6.0])


@pytest.mark.parametrize("pulp_pin", [dev_pin("pulp"), f"pulp=={OTHER_PULP}"])
def test_the_pulp_extra_keeps_the_pulp_a_user_has(pulp_pin, wheel, wheelhouse, tmp_path):
    python = fresh_venv(tmp_path / "venv")
    offline = ("--no-index", "--find-links", str(wheelhouse))
    pip_into(python, *offline, pulp_pin)
    pip_into(python, *offline, f"{wheel}[pulp]")
    assert python_in(python, "import pulp; print(pulp.__version__)", tmp_path).stdout.strip() == (
        pulp_pin.removeprefix("pulp==")
    )


WORKSHOP_PROVEN = """\
Model      workshop (workshop.mps): 3 variables (2 integer), 2 constraints
Status     OPTIMAL (proven within the gap tolerances)
Objective  30
Bound      30
Gap        0%
Nodes      1

tables = 4
chairs = 0
spare  = 0
"""


def test_the_released_command_solves_model_files_and_stops_at_a_time_limit(release_venv, tmp_path):
    from test_tools_cli import WORKSHOP, WORKSHOP_TEXT, endless

    (tmp_path / "workshop.mps").write_text(WORKSHOP)
    (tmp_path / "broken.mps").write_text(WORKSHOP.replace(" tables labour 1", " tables labor 1"))
    (tmp_path / "endless.mps").write_text(endless())
    environment = user_environment(release_venv.parent.parent)

    def brevantis(*args):
        # The command found by name on PATH, as a user runs it.
        return subprocess.run(["brevantis", *args], capture_output=True, text=True,
                              cwd=tmp_path, env=environment, timeout=120)

    solved = brevantis("solve", "workshop.mps")
    assert (solved.returncode, solved.stdout, solved.stderr) == (0, WORKSHOP_PROVEN, "")
    searched = brevantis("solve", "workshop.mps", "--no-prove")
    assert (searched.returncode, searched.stdout, searched.stderr) == (0, WORKSHOP_TEXT, "")
    broken = brevantis("solve", "broken.mps")
    assert (broken.returncode, broken.stdout) == (2, "")
    assert broken.stderr == "brevantis: broken.mps:10: unknown row 'labor' in COLUMNS\n"
    # Whether the search has a point by then depends on how busy the machine
    # is; the stop, and an answer that says which, do not.
    stopped = brevantis("solve", "endless.mps", "--time-limit", "0.5", "--json")
    document = json.loads(stopped.stdout)
    has_point = document["values"] is not None
    assert (stopped.returncode, document["status"]) == (0 if has_point else 1, "TIME_LIMIT")
    assert document["exact"] is True


def test_module_built_from_the_sdist_solves_in_the_users_environment(installed_from_sdist, tmp_path):
    example = run(installed_from_sdist, ROOT / "examples" / "production_plan.py", "--quiet",
                  cwd=tmp_path)
    assert "status:    OPTIMAL" in example.stdout


def test_another_pybind11_in_the_users_environment_leaves_the_signatures_as_pinned(
    installed_from_sdist, tmp_path
):
    held = run(installed_from_sdist, "-c", "import pybind11; print(pybind11.__version__)")
    assert held.stdout.strip() == OTHER_PYBIND11

    def docstrings(python):
        return json.loads(run(python, "-I", "-c", DOCSTRINGS, cwd=tmp_path).stdout)

    built = docstrings(installed_from_sdist)
    signature = built["Problem.set_objective_coefficient"]
    assert "typing.SupportsInt" in signature and "SupportsIndex" not in signature
    assert "VariableType.__setstate__" in built
    assert built == docstrings(sys.executable)  # the development install: the pinned build


def test_build_names_the_pybind11_it_found_and_the_one_it_needs(other_pybind11_venv, tmp_path):
    # What scikit-build-core hands CMake in an environment whose only
    # pybind11 is another version, as without build isolation.
    site = next((other_pybind11_venv / "lib").glob("python3.12/site-packages"))
    configure = subprocess.run(
        [Path(sys.prefix) / "bin" / "cmake", "-S", ROOT, "-B", tmp_path, "-G", "Ninja",
         f"-DCMAKE_MAKE_PROGRAM={Path(sys.prefix) / 'bin' / 'ninja'}", "-DSKBUILD=ON",
         f"-DPython_EXECUTABLE={other_pybind11_venv / 'bin' / 'python'}",
         f"-DCMAKE_PREFIX_PATH={site}"],
        capture_output=True, text=True, env=user_environment(other_pybind11_venv),
    )
    assert configure.returncode != 0
    message = " ".join(configure.stderr.split())
    assert f"needs pybind11 {PINNED_PYBIND11} exactly, found only {OTHER_PYBIND11}" in message


LAYERS_MODEL = """
import json, warnings
import numpy as np, cvxpy as cp, pyomo.environ as pyo
from scipy.optimize import LinearConstraint
from brevantis_tools import milp
from brevantis_tools.cvxpy import BREVANTIS
import brevantis_tools.pyomo

answers = {}
res = milp(c=[-5, -4], integrality=1, bounds=(0, 10), constraints=LinearConstraint([[6, 4]], -np.inf, 24))
answers["scipy"] = [res.status, res.fun, res.x.tolist()]
x = cp.Variable(2, integer=True)
prob = cp.Problem(cp.Maximize(5 * x[0] + 4 * x[1]), [6 * x[0] + 4 * x[1] <= 24, x >= 0, x <= 10])
with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    prob.solve(solver=BREVANTIS())
answers["cvxpy"] = [prob.status, prob.value, x.value.tolist()]
m = pyo.ConcreteModel()
m.x = pyo.Var([0, 1], domain=pyo.NonNegativeIntegers, bounds=(0, 10))
m.o = pyo.Objective(expr=5 * m.x[0] + 4 * m.x[1], sense=pyo.maximize)
m.wood = pyo.Constraint(expr=6 * m.x[0] + 4 * m.x[1] <= 24)
results = pyo.SolverFactory("brevantis").solve(m)
answers["pyomo"] = [str(results.solver.termination_condition), pyo.value(m.o), [m.x[0].value, m.x[1].value]]
print(json.dumps(answers))
"""


def test_the_released_layer_adapters_solve_a_model(release_venv, tmp_path):
    answers = json.loads(python_in(release_venv, LAYERS_MODEL, tmp_path).stdout)
    # Proven optimal, in each layer's words.
    assert answers == {
        "scipy": [0, -24.0, [0.0, 6.0]],
        "cvxpy": ["optimal", 24.0, [0.0, 6.0]],
        "pyomo": ["optimal", 24.0, [0.0, 6.0]],
    }


@pytest.mark.parametrize("extra, layer", [("scipy", "scipy"), ("cvxpy", "cvxpy"), ("pyomo", "pyomo")])
def test_a_layer_extra_keeps_the_layer_a_user_has(extra, layer, wheel, wheelhouse, tmp_path):
    python = fresh_venv(tmp_path / "venv")
    offline = ("--no-index", "--find-links", str(wheelhouse))
    pip_into(python, *offline, dev_pin(layer))
    before = installed(python, tmp_path)
    pip_into(python, *offline, f"{wheel}[{extra}]")
    # Nothing the user had changes: brevantis (and, for Pyomo, scipy) comes beside it.
    assert before <= installed(python, tmp_path)


def installed(python: Path, cwd: Path) -> set[tuple[str, str]]:
    """(name, version) of each distribution installed in that environment."""
    code = "import importlib.metadata as m, json; print(json.dumps([(d.name, d.version) for d in m.distributions()]))"
    return {tuple(pair) for pair in json.loads(python_in(python, code, cwd).stdout)}

"""The type stubs against the runtime module, under mypy and stubtest.

pybind11 writes each function's signature as the first line of its docstring;
the stub must declare the same functions with the same parameters (names,
kinds, types, defaults) and return types, and its docstrings start with the
module's own. Where pybind11 types a parameter with a protocol that admits
what the module refuses, the stub says the exact type, so that a type checker
refuses it too.
"""

import ast
import re
import subprocess
import sys
from pathlib import Path
from typing import Any, NamedTuple

import brevantis
import mypy.api
import pytest

ROOT = Path(__file__).resolve().parents[2]
STUB_PATH = ROOT / "python" / "brevantis.pyi"
STUB = ast.parse(STUB_PATH.read_text())
STUB_LINES = STUB_PATH.read_text().splitlines()
STUBTEST_ALLOWLIST = ROOT / "python" / "stubtest-allowlist.txt"
MYPY_CACHE = ROOT / "build" / "mypy-cache"

# pybind11 members that are no part of the API.
RUNTIME_ONLY = {"__doc__", "__module__", "_pybind11_conduit_v1_"}


class Param(NamedTuple):
    name: str
    positional_only: bool
    annotation: str | None  # None for self, whose runtime type varies
    default: str | None


class Signature(NamedTuple):
    params: tuple[Param, ...]
    returns: str


def split_top_level(text: str) -> list[str]:
    """Splits at ", " outside brackets: types and defaults contain [ ] and < >."""
    parts, depth, start = [], 0, 0
    for i, char in enumerate(text):
        if char in "[<(":
            depth += 1
        elif char in "]>)":
            depth -= 1
        elif text.startswith(", ", i) and depth == 0:
            parts.append(text[start:i])
            start = i + 2
    parts.append(text[start:])
    return [part for part in parts if part]


def normalise(type_text: str) -> str:
    return type_text.replace("brevantis.", "")


# A float has __int__, so it passes SupportsInt, yet the module refuses it as
# an index; an index is an int, a number a float (which admits an int).
STUB_TYPE_OF_PARAMETER = {"typing.SupportsInt": "int", "typing.SupportsFloat": "float"}


def runtime_signature(name: str, doc: str) -> Signature:
    first, _, rest = doc.partition("\n")
    # Property getters may come unnamed: "(arg0: brevantis.VariableType) -> int".
    match = re.fullmatch(rf"(?:{re.escape(name)})?\((.*)\) -> (.+)", first)
    assert match, f"no pybind11 signature line in {doc!r}"
    params: list[Param] = []
    for index, part in enumerate(split_top_level(match.group(1))):
        if part == "/":
            params = [p._replace(positional_only=True) for p in params]
            continue
        head, _, default = part.partition(" = ")
        param_name, _, annotation = head.partition(": ")
        if index == 0:  # the instance: its name and type vary, the stub says self
            params.append(Param("self", False, None, None))
            continue
        annotation = normalise(annotation)
        annotation = STUB_TYPE_OF_PARAMETER.get(annotation, annotation)
        params.append(Param(param_name, False, annotation, default or None))
    return Signature(tuple(params), normalise(match.group(2)))


def runtime_doc(doc: str) -> str:
    """The module's own words: its docstring after pybind11's signature line."""
    return doc.partition("\n")[2].strip()


def stub_signature(function: ast.FunctionDef) -> Signature:
    args = function.args
    positional = args.posonlyargs + args.args
    defaults: list[ast.expr | None] = [None] * (len(positional) - len(args.defaults))
    defaults += args.defaults
    params = []
    for index, (arg, default) in enumerate(zip(positional, defaults)):
        annotation = None if index == 0 else normalise(ast.unparse(arg.annotation or ast.Pass()))
        # The runtime shows a default by its repr: evaluate the stub's expression.
        shown = None if default is None else repr(eval(ast.unparse(default), dict(vars(brevantis))))
        params.append(Param(arg.arg, index < len(args.posonlyargs), annotation, shown))
    assert function.returns is not None, f"{function.name} has no return type"
    return Signature(tuple(params), normalise(ast.unparse(function.returns)))


def stub_classes() -> dict[str, ast.ClassDef]:
    return {node.name: node for node in STUB.body if isinstance(node, ast.ClassDef)}


def stub_functions(cls: ast.ClassDef) -> dict[str, ast.FunctionDef]:
    return {node.name: node for node in cls.body if isinstance(node, ast.FunctionDef)}


def stub_class_vars(cls: ast.ClassDef) -> dict[str, ast.AnnAssign]:
    return {
        node.target.id: node
        for node in cls.body
        if isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name)
    }


def runtime_members(cls: type) -> dict[str, Any]:
    """The class's own public attributes and dunders, as pybind11 registered them."""
    members = {}
    for name, value in vars(cls).items():
        private = name.startswith("_") and not (name.startswith("__") and name.endswith("__"))
        if private or name in RUNTIME_ONLY:
            continue
        if name == "__init__" and not (value.__doc__ or "").startswith("__init__("):
            continue  # a class without a constructor: pybind11's placeholder
        members[name] = value
    return members


RUNTIME_CLASSES = {
    name: value for name, value in vars(brevantis).items() if isinstance(value, type)
}
ENUMS = ["VariableType", "ObjectiveType", "ConstraintType", "SolutionStatus"]


def test_stub_declares_exactly_the_module_names():
    classes = stub_classes()
    variables = {
        node.target.id: ast.unparse(node.annotation)
        for node in STUB.body
        if isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name)
    }
    runtime_names = {name for name in vars(brevantis) if not name.startswith("_")}
    assert set(classes) | set(variables) == runtime_names
    assert set(classes) == set(RUNTIME_CLASSES)
    for name, annotation in variables.items():
        assert type(getattr(brevantis, name)).__name__ == annotation, name
    assert ast.get_docstring(STUB) == brevantis.__doc__


@pytest.mark.parametrize("class_name", sorted(RUNTIME_CLASSES))
def test_stub_methods_match_runtime_signatures(class_name):
    cls = RUNTIME_CLASSES[class_name]
    stub_class = stub_classes()[class_name]
    functions = stub_functions(stub_class)
    runtime = runtime_members(cls)
    if "__init__" not in runtime:
        # No constructor: the stub's __init__ takes a value no type has.
        refusing = stub_signature(functions.pop("__init__")).params[1:]
        assert refusing and all(p.annotation == "typing.Never" for p in refusing)
    declared = set(functions) | set(stub_class_vars(stub_class))
    assert declared == set(runtime), "stub and runtime declare different members"

    for name, function in functions.items():
        value = runtime[name]
        is_property = isinstance(value, property)
        assert is_property == any(
            isinstance(d, ast.Name) and d.id == "property" for d in function.decorator_list
        ), name
        doc = (value.fget if is_property else value).__doc__
        assert stub_signature(function) == runtime_signature(name, doc), name
        # The stub's docstring, which the API reference shows, keeps the
        # module's own words first and documents every public member.
        stub_doc = ast.get_docstring(function) or ""
        assert stub_doc.startswith(runtime_doc(doc)), name
        assert stub_doc or name.startswith("__"), f"{class_name}.{name} has no docstring"


@pytest.mark.parametrize("enum_name", ENUMS)
def test_stub_enum_members_have_the_runtime_names_order_and_values(enum_name):
    cls = RUNTIME_CLASSES[enum_name]
    declared = []
    for name, node in stub_class_vars(stub_classes()[enum_name]).items():
        if name == "__members__":
            assert ast.unparse(node.annotation) == f"typing.ClassVar[dict[str, {enum_name}]]"
            continue
        assert ast.unparse(node.annotation) == f"typing.ClassVar[{enum_name}]", name
        comment = re.search(r"# value (-?\d+)$", STUB_LINES[node.lineno - 1])
        assert comment, f"{enum_name}.{name} has no '# value N' comment"
        declared.append((name, int(comment.group(1))))
    assert declared == [(name, int(member)) for name, member in cls.__members__.items()]


def test_installed_stubs_are_the_source_stub():
    # Beside the module for editors, and as the stub-only package mypy reads.
    site = Path(brevantis.__file__).parent
    for installed in (site / "brevantis.pyi", site / "brevantis-stubs" / "__init__.pyi"):
        assert installed.read_text() == STUB_PATH.read_text(), installed


def test_examples_pass_mypy_strict():
    stdout, stderr, status = mypy.api.run(
        ["--strict", "--cache-dir", str(MYPY_CACHE), str(ROOT / "examples")]
    )
    assert status == 0, stdout + stderr


CALLS_SETUP = """\
import brevantis
problem = brevantis.Problem("p", brevantis.MAXIMIZE)
x = problem.add_variable("x", brevantis.INTEGER)
row = problem.add_constraint("row", brevantis.LESS_EQUAL, 4.0)
"""
# Each call with the error mypy reports for it, None where the module accepts it.
CALLS = [
    ("problem.set_objective_coefficient(0.0, 1.0)", 'incompatible type "float"; expected "int"'),
    ("problem.add_constraint_coefficient(row, 1.5, 1.0)", 'incompatible type "float"; expected "int"'),
    ("problem.set_variable_bounds(x, 0.0, '1')", 'incompatible type "str"; expected "float"'),
    ("problem.add_variable('y', 1)", 'incompatible type "int"; expected "VariableType"'),
    ("brevantis.Solution()", 'Too few arguments for "Solution"'),
    ("brevantis.Solution(0)", 'incompatible type "int"; expected "Never"'),
    ("problem.set_variable_bounds(var_index=x, upper=10, lower=0)", None),
    ("problem.add_constraint_coefficient(row, x, True)", None),
]


@pytest.fixture(scope="module")
def mypy_errors_by_call(tmp_path_factory):
    """mypy --strict over one program that makes every call of CALLS, one per line."""
    program = tmp_path_factory.mktemp("calls") / "calls.py"
    program.write_text(CALLS_SETUP + "".join(call + "\n" for call, _ in CALLS))
    stdout, stderr, status = mypy.api.run(["--strict", "--cache-dir", str(MYPY_CACHE), str(program)])
    assert status in (0, 1) and not stderr, stdout + stderr  # 1: it found errors
    first_call_line = CALLS_SETUP.count("\n") + 1
    errors: dict[str, list[str]] = {call: [] for call, _ in CALLS}
    # By file name: mypy may replay cached errors under the path of an earlier run.
    for line, message in re.findall(r"^.*\bcalls\.py:(\d+): error: (.*)$", stdout, re.M):
        assert int(line) >= first_call_line, message
        errors[CALLS[int(line) - first_call_line][0]].append(message)
    return errors


@pytest.mark.parametrize("call, error", CALLS, ids=[call for call, _ in CALLS])
def test_mypy_refuses_exactly_the_calls_the_module_refuses(call, error, mypy_errors_by_call):
    namespace: dict[str, Any] = {}
    exec(CALLS_SETUP, namespace)
    if error is None:
        exec(call, namespace)
        assert mypy_errors_by_call[call] == []
    else:
        with pytest.raises(TypeError):
            exec(call, namespace)
        assert len(mypy_errors_by_call[call]) == 1 and error in mypy_errors_by_call[call][0]


@pytest.mark.packaging
def test_stubtest_finds_only_what_the_allowlist_names():
    # The allowlist holds what a stub cannot express; stubtest also reports
    # any entry that no longer matches an error.
    check = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "brevantis", "brevantis_tools._lp",
         "--allowlist", STUBTEST_ALLOWLIST],
        capture_output=True, text=True,
    )
    assert check.returncode == 0, check.stdout + check.stderr

"""The package's import graph has no circle: no module imports, at any
depth, a module that imports it back. Every module counts, those of its
subpackages too, and every import, a lazy one inside a function too; only
those under ``if TYPE_CHECKING:``, which never run, do not."""

import ast
from pathlib import Path

import brevantis_tools

PACKAGE = Path(brevantis_tools.__file__).parent
NAME = "brevantis_tools"


def _runs(node: ast.AST, parents: dict[ast.AST, ast.AST]) -> bool:
    """False for an import under ``if TYPE_CHECKING:``."""
    while node in parents:
        node = parents[node]
        if isinstance(node, ast.If) and "TYPE_CHECKING" in ast.unparse(node.test):
            return False
    return True


def module_of(path: Path) -> str:
    """The module's dotted name: brevantis_tools._pool for _pool/__init__.py."""
    parts = path.relative_to(PACKAGE).with_suffix("").parts
    return ".".join([NAME, *parts[: -1 if parts[-1] == "__init__" else None]])


def imports_of(path: Path, modules: set[str]) -> set[str]:
    """The package's modules that the file imports, anywhere in it."""
    tree = ast.parse(path.read_text())
    parents = {child: node for node in ast.walk(tree) for child in ast.iter_child_nodes(node)}
    this = module_of(path)
    # What "." names: the package itself for an __init__.py, else the module's package.
    package = this if path.stem == "__init__" else this.rpartition(".")[0]
    found = set()
    for node in ast.walk(tree):
        if isinstance(node, ast.Import) and _runs(node, parents):
            found |= {alias.name for alias in node.names}
        elif isinstance(node, ast.ImportFrom) and _runs(node, parents):
            base = ".".join(package.split(".")[: len(package.split(".")) - node.level + 1]) if node.level else ""
            target = ".".join(filter(None, [base, node.module]))
            # from . import options: the module options; from . import
            # __version__: the package itself
            named = {f"{target}.{alias.name}" for alias in node.names}
            found |= (named & modules) or {target}
            found |= {target} if named - modules else set()
    return {module for module in found if module in modules and module != this}


def graph() -> dict[str, set[str]]:
    files = {module_of(f): f for f in PACKAGE.rglob("*.py")}
    return {module: imports_of(path, set(files)) for module, path in files.items()}


def circles(edges: dict[str, set[str]]) -> list[list[str]]:
    """One circle through each module that is on one, as the path around it."""
    found = []
    for start in sorted(edges):
        stack = [(start, [start])]
        seen = set()
        while stack:
            module, path = stack.pop()
            for target in sorted(edges[module]):
                if target == start:
                    found.append([*path, start])
                    stack = []
                    break
                if target not in seen:
                    seen.add(target)
                    stack.append((target, [*path, target]))
    return found


def test_the_package_imports_in_one_direction():
    edges = graph()
    assert edges[f"{NAME}.drawing"] >= {f"{NAME}.tree"}  # the graph is read at all
    # Subpackages are read, their relative imports up and across resolved.
    assert edges[f"{NAME}._pool.parent"] >= {f"{NAME}.model", f"{NAME}._pool.processes"}
    assert edges[f"{NAME}._pool"] >= {f"{NAME}._pool.parent"}
    assert circles(edges) == []


def test_a_circle_is_found(tmp_path):
    assert circles({"a": {"b"}, "b": {"c"}, "c": {"a"}, "d": {"a"}}) == [
        ["a", "b", "c", "a"], ["b", "c", "a", "b"], ["c", "a", "b", "c"],
    ]

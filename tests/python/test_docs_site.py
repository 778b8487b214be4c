"""The documentation site and the README as the package's long description.

The API reference is generated from the stubs and the companion package's
source: every public name of the module and of each companion module must
be in it. The README is what a package index shows: it must render, with no
link or picture that only resolves inside the repository.
"""

import ast
import subprocess
import sys
import zlib
from html.parser import HTMLParser
from pathlib import Path
from urllib.parse import urlsplit

import brevantis
import pytest
from readme_renderer.markdown import render

ROOT = Path(__file__).resolve().parents[2]
TOOLS = ROOT / "python" / "brevantis_tools"

pytestmark = pytest.mark.docs


def inventory_names(path: Path) -> set[str]:
    """The Python object names in a Sphinx objects.inv (version 2)."""
    header, _, body = path.read_bytes().partition(b"zlib.\n")
    assert header.startswith(b"# Sphinx inventory version 2"), header[:40]
    names = set()
    for line in zlib.decompress(body).decode().splitlines():
        name, role = line.split(" ", 2)[:2]
        if role.startswith("py:"):
            names.add(name)
    return names


@pytest.fixture(scope="module")
def reference_names(tmp_path_factory) -> set[str]:
    """The names the generated reference documents, from a build of the site.

    The notebook is not run here: the reference does not depend on it, and
    the test command's own build runs it."""
    out = tmp_path_factory.mktemp("site")
    subprocess.run(
        [sys.executable, "-m", "sphinx", "-q", "-b", "html", "-D", "nb_execution_mode=off",
         "-d", str(out / "doctrees"), str(ROOT / "docs"), str(out / "html")],
        check=True, capture_output=True, text=True, timeout=600,
    )
    return inventory_names(out / "html" / "objects.inv")


def public_names(source: Path) -> set[str]:
    """A module's public names: its __all__, else what it defines at top level
    (not what it imports) whose name has no leading underscore."""
    tree = ast.parse(source.read_text())
    defined: set[str] = set()
    for node in tree.body:
        if isinstance(node, ast.Assign):
            targets = [t.id for t in node.targets if isinstance(t, ast.Name)]
            if targets == ["__all__"]:
                return set(ast.literal_eval(node.value))
            defined.update(targets)
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            defined.add(node.target.id)
        elif isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)):
            defined.add(node.name)
    return {name for name in defined if not name.startswith("_")}


def companion_modules() -> dict[str, Path]:
    modules = {"brevantis_tools": TOOLS / "__init__.py"}
    for source in sorted(TOOLS.glob("*.py")):
        if not source.name.startswith("_"):
            modules[f"brevantis_tools.{source.stem}"] = source
    return modules


def test_reference_has_every_public_name_of_the_module(reference_names):
    expected = set()
    for name in dir(brevantis):
        if name.startswith("_"):
            continue
        expected.add(f"brevantis.{name}")
        value = getattr(brevantis, name)
        if isinstance(value, type):
            expected |= {f"brevantis.{name}.{member}" for member in vars(value) if not member.startswith("_")}
    assert expected - reference_names == set()


@pytest.mark.parametrize("module", sorted(companion_modules()))
def test_reference_has_every_public_name_of_the_companion_module(module, reference_names):
    expected = {module} | {f"{module}.{name}" for name in public_names(companion_modules()[module])}
    assert expected - reference_names == set()


class Links(HTMLParser):
    """The link and picture targets of a page, and the ids a fragment can name."""

    def __init__(self) -> None:
        super().__init__()
        self.targets: list[str] = []
        self.ids: set[str] = set()

    def handle_starttag(self, tag: str, attrs: list[tuple[str, str | None]]) -> None:
        self.targets += [value or "" for name, value in attrs if name in ("href", "src")]
        self.ids |= {value or "" for name, value in attrs if name == "id"}


def test_readme_renders_as_the_long_description_with_no_relative_link():
    html = render((ROOT / "README.md").read_text())
    assert html, "the README does not render as Markdown"
    links = Links()
    links.feed(html)
    # On a package index a relative link or picture points nowhere; a
    # fragment resolves when it names a heading of the page itself.
    relative = [
        target for target in links.targets
        if urlsplit(target).scheme not in ("http", "https", "mailto")
        and not (target.startswith("#") and target[1:] in links.ids)
    ]
    assert relative == []
    assert "](" not in html, "a Markdown link left unrendered"

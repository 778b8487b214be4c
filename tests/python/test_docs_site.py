"""The documentation site and the README as the package's long description.

The API reference is generated from the stubs and the companion package's
source: every public name of the module and of each companion module must
be in it. No code block of the site may be wider than its column, since the
theme cuts what does not fit behind a scroll bar. The README is what a
package index shows: it must render, with no link or picture that only
resolves inside the repository.
"""

import ast
import concurrent.futures
import html
import json
import re
import shutil
import subprocess
import sys
import tempfile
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
def site(tmp_path_factory) -> Path:
    """The site built into a scratch folder; its html folder.

    The notebook is not run here: neither the reference nor the code blocks
    depend on its outputs, and the test command's own build runs it."""
    out = tmp_path_factory.mktemp("site")
    subprocess.run(
        [sys.executable, "-m", "sphinx", "-q", "-b", "html", "-D", "nb_execution_mode=off",
         "-d", str(out / "doctrees"), str(ROOT / "docs"), str(out / "html")],
        check=True, capture_output=True, text=True, timeout=600,
    )
    return out / "html"


@pytest.fixture(scope="module")
def reference_names(site) -> set[str]:
    """The names the generated reference documents."""
    return inventory_names(site / "objects.inv")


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


def pages(site: Path) -> list[Path]:
    """The site's pages, less Sphinx's own index and search pages."""
    own = {"genindex.html", "search.html", "py-modindex.html"}
    return sorted(page for page in site.rglob("*.html") if "_static" not in page.parts and page.name not in own)


def css_value(css: str, pattern: str) -> str:
    match = re.search(pattern, css)
    assert match, f"the theme's CSS no longer has {pattern!r}: derive the column again"
    return match.group(1)


# The advance of one character of DejaVu Sans Mono, Menlo and SF Mono, in
# em: the widest of the fonts the theme's monospace stack names, and the one
# a Linux browser falls back to.
MONOSPACE_ADVANCE = 0.602
ROOT_FONT_PX = 16.0


def column_capacity(site: Path) -> dict[str, int]:
    """How many characters a code block line holds, by where the block sits:
    the column (furo's .content width), less the block's padding, less the
    indent of a list item, a definition (an API entry) or a notebook cell's
    borders, over the advance of a character at the code font's size."""
    furo = (site / "_static" / "styles" / "furo.css").read_text()
    (notebook,) = (site / "_static").glob("mystnb.*.css")
    cells = notebook.read_text()

    def rem(value: str) -> float:
        return float(value.removesuffix("rem").removesuffix("em")) * ROOT_FONT_PX

    column = rem(css_value(furo, r"\.content\{[^}]*width:([\d.]+em)"))
    padding = 2 * rem(css_value(furo, r"\.highlight pre,pre\.literal-block\{[^}]*padding:[\d.]+rem ([\d.]+rem)"))
    size_name = css_value(furo, r"--code-font-size:var\((--[\w-]+)\)")
    percent = float(css_value(furo, re.escape(size_name) + r":([\d.]+)%"))
    advance = MONOSPACE_ADVANCE * ROOT_FONT_PX * percent / 100
    cell_border = float(css_value(cells, r"--mystnb-source-border-width: *([\d.]+)px"))
    assert "border-left-width: medium" in cells
    indent = {
        "column": 0.0,
        "list": rem(css_value(furo, r"ol,ul\{[^}]*padding-left:([\d.]+rem)")),
        "definition": rem(css_value(furo, r"\) dd\{margin-left:([\d.]+rem)")),
        # A cell's border on the right, and "medium" (3 px) on the left.
        "notebook": cell_border + 3.0,
    }
    return {where: int((column - padding - left) / advance) for where, left in indent.items()}


class CodeBlocks(HTMLParser):
    """Each <pre> of a page: where it sits and its longest line."""

    VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "wbr"}

    def __init__(self) -> None:
        super().__init__()
        self.open: list[tuple[str, str]] = []
        self.text: list[str] | None = None
        self.blocks: list[tuple[str, str]] = []

    def handle_starttag(self, tag: str, attrs: list[tuple[str, str | None]]) -> None:
        if tag not in self.VOID:
            self.open.append((tag, dict(attrs).get("class") or ""))
        if tag == "pre":
            self.text = []

    def handle_data(self, data: str) -> None:
        if self.text is not None:
            self.text.append(data)

    def handle_endtag(self, tag: str) -> None:
        if tag == "pre" and self.text is not None:
            longest = max("".join(self.text).splitlines() or [""], key=len)
            self.blocks.append((self.where(), longest))
            self.text = None
        while self.open and self.open.pop()[0] != tag:
            pass

    def where(self) -> str:
        # Nested indents do not occur in these pages; the innermost counts.
        for tag, classes in reversed(self.open):
            if tag == "li":
                return "list"
            if tag == "dd":
                return "definition"
            if "cell_input" in classes.split():
                return "notebook"
        return "column"


def test_no_code_block_is_wider_than_its_column(site):
    capacity = column_capacity(site)
    # A sanity check on the figures: the column holds 90 characters today.
    assert 80 <= capacity["column"] <= 100, capacity
    too_wide = []
    for page in pages(site):
        parser = CodeBlocks()
        parser.feed(page.read_text())
        too_wide += [
            f"{page.relative_to(site)} ({where}, {capacity[where]} characters): {line}"
            for where, line in parser.blocks if len(line) > capacity[where]
        ]
    assert too_wide == []


# Appended to a copy of a page: after the stylesheets have loaded, it writes
# what overflows into the document, which --dump-dom prints.
MEASURE = """<script>
var wide = [];
document.querySelectorAll("pre").forEach(function (pre) {
  if (pre.scrollWidth > pre.clientWidth) {
    wide.push(pre.textContent.split("\\n").reduce(function (a, b) { return b.length > a.length ? b : a; }));
  }
});
var out = document.createElement("div");
out.id = "too-wide";
out.textContent = JSON.stringify(wide);
document.body.appendChild(out);
</script>"""


def too_wide_in_chromium(chromium: str, page: Path) -> list[str]:
    copy = page.with_name(f"{page.stem}.measured.html")
    copy.write_text(page.read_text().replace("</body>", MEASURE + "</body>"))
    # A profile of its own, so that browsers run side by side never hand a
    # page to one another.
    with tempfile.TemporaryDirectory() as profile:
        try:
            run = subprocess.run(
                [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--window-size=1280,2000",
                 f"--user-data-dir={profile}", "--dump-dom", copy.as_uri()],
                capture_output=True, text=True, timeout=300, check=True,
            )
        finally:
            copy.unlink()
    found = re.search(r'<div id="too-wide">(.*?)</div>', run.stdout, re.DOTALL)
    assert found, run.stderr[-2000:]
    return json.loads(html.unescape(found.group(1)))


def test_no_code_block_is_cut_in_a_browser(site):
    """The same, measured: each block's scroll width against its width, in
    headless Chromium at a desktop window's width."""
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if chromium is None:
        pytest.skip("needs a headless browser: apt-get install chromium")
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        found = dict(zip(pages(site), pool.map(lambda page: too_wide_in_chromium(chromium, page), pages(site))))
    assert {str(page.relative_to(site)): lines for page, lines in found.items() if lines} == {}

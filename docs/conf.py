"""Sphinx configuration of the documentation site.

Pages are MyST Markdown; the tour notebook runs during every build; the API
reference is generated from the module's type stubs and the companion
package's source, read without importing either.
"""

import tomllib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# The one place the version is written.
with open(ROOT / "pyproject.toml", "rb") as pyproject:
    release = tomllib.load(pyproject)["project"]["version"]
version = release

project = "brevantis"
author = "the brevantis developers"
copyright = "the brevantis developers, MIT licence"

# napoleon: solve()'s numpydoc parameter sections, which the record of
# options (brevantis_tools.options) writes.
extensions = ["myst_nb", "autoapi.extension", "sphinx.ext.napoleon"]
# _options.md is a fragment that several pages include, not a page.
exclude_patterns = ["_build", "Thumbs.db", ".DS_Store", "_options.md"]

# MyST: links to headings within and across pages, and ::: fences.
myst_heading_anchors = 3
myst_enable_extensions = ["colon_fence"]

# The tour runs on every build, and a failing cell fails it.
nb_execution_mode = "force"
nb_execution_raise_on_error = True
nb_execution_show_tb = True
nb_execution_timeout = 120
nb_merge_streams = True

# The API reference: the module through its stubs (python/brevantis.pyi, the
# compiled module cannot be read as source) and the companion package.
autoapi_type = "python"
autoapi_dirs = [str(ROOT / "python")]
autoapi_file_patterns = ["*.pyi", "*.py"]
autoapi_root = "api"
autoapi_add_toctree_entry = False
autoapi_member_order = "bysource"
autoapi_python_class_content = "class"
autoapi_options = ["members", "undoc-members", "show-inheritance", "show-module-summary", "imported-members"]



def choose_members(app, what, name, obj, skip, options):
    """A package's __version__ is public (brevantis_tools lists it in __all__),
    though autoapi skips names with underscores by default. A module's
    constant without a docstring is the module's own business: an entry
    with an empty description tells a reader nothing. Document a constant
    (a string right after it) to show it."""
    if what == "data" and name.endswith(".__version__"):
        return False
    in_a_tools_module = name.startswith("brevantis_tools.") and name.count(".") == 2
    if what == "data" and in_a_tools_module and not obj.docstring:
        return True
    return None


# Classes that Python code cannot instantiate: their stubs declare a
# constructor that no value can call, which the reference should not show.
NO_CONSTRUCTOR = {"brevantis.Solution"}


def hide_uncallable_constructors(app, doctree, docname):
    from sphinx import addnodes

    for signature in doctree.findall(addnodes.desc_signature):
        if signature.get("fullname") and signature.get("module"):
            name = f"{signature['module']}.{signature['fullname']}"
            if name in NO_CONSTRUCTOR:
                for parameters in list(signature.findall(addnodes.desc_parameterlist)):
                    parameters.parent.remove(parameters)


def break_module_names_at_dots(app, doctree):
    """The sidebar wraps a module name that does not fit, and without a
    break point it breaks anywhere (brevantis_tools.progress_l / ine). A
    zero-width space after each dot of an API page's entry in the tables of
    contents lets it break there instead; the page's own heading and its
    HTML title stay as they are."""
    from docutils import nodes

    docname = app.env.docname
    toc = app.env.tocs.get(docname)
    if not docname.startswith("api/") or toc is None:
        return
    entry = next(iter(toc.findall(nodes.reference)), None)
    if entry is not None:
        for text in list(entry.findall(nodes.Text)):
            text.parent.replace(text, nodes.Text(str(text).replace(".", ".\u200b")))


def setup(app):
    app.connect("autoapi-skip-member", choose_members)
    app.connect("doctree-resolved", hide_uncallable_constructors)
    # After Sphinx has collected the page's table of contents (priority 500).
    app.connect("doctree-read", break_module_names_at_dots, priority=900)


html_theme = "furo"
html_title = f"brevantis {release}"
html_static_path: list[str] = []

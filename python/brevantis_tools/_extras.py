"""Optional dependencies, imported where they are used.

The module needs nothing at run time, and neither does this package until
one of its optional parts runs: then the part imports what it needs here,
and a missing package ends in a message that names the extra to install.
"""

from __future__ import annotations

import importlib
from types import ModuleType

from .errors import Error


class MissingExtra(Error, ImportError):
    """An optional part ran without the package its extra installs."""


def import_extra(module: str, extra: str, needed_by: str) -> ModuleType:
    """Imports ``module``, or raises :class:`MissingExtra` naming ``extra``.

    ``needed_by`` says what needs it, for the message: "drawing a search
    tree" gives "drawing a search tree needs the Python package graphviz:
    pip install '.[draw]' in the root folder of a clone of brevantis" (no
    index publishes it yet, so ``brevantis[draw]`` alone would not install).
    """
    try:
        return importlib.import_module(module)
    except ImportError as error:
        raise MissingExtra(
            f"{needed_by} needs the Python package {module}: pip install '.[{extra}]' in the root folder "
            "of a clone of brevantis",
            name=module,
        ) from error

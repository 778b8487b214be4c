"""What this package raises, under one base.

Every error of the package is a :class:`brevantis_tools.Error`, so that a caller (the
command line, for one) can catch them all, and each keeps the standard
exception it stands for as its second base (``ValueError``,
``ChildProcessError``, ``ImportError``, ...), so that ``except ValueError``
still catches a refused option. :class:`~brevantis_tools.solve.SolveInterrupted`
is no error: it is a ``KeyboardInterrupt`` carrying the result so far, and
``except Exception`` must not swallow it.

Standard library only: a solve's child process imports the package.
"""

from __future__ import annotations


class Error(Exception):
    """The base of every error this package raises, also
    ``brevantis_tools.Error``: ``except brevantis_tools.Error`` catches them
    all, and each keeps its standard base as well."""


class OptionError(Error, ValueError):
    """An option's value, or a combination of options, that a solve cannot take."""


class SolverError(Error, RuntimeError):
    """The solver answered in a way no solve should: a status code no solve
    returns, a portfolio that ran no member."""


class ModelError(Error, ValueError):
    """A model handed over that no solve can take: a row whose bound is NaN."""


class ModelMismatch(Error, ValueError):
    """A trace, or names for it, that belong to another model."""

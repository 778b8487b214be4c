"""Tools that stand beside the brevantis module.

The module is the solver; this package is what a Python modeller wants
around it, one module per concern:

- :mod:`brevantis_tools.errors`: :class:`Error`, the base of every error
  the package raises;
- :mod:`brevantis_tools.words`: counts and echoed input, worded for a person;
- :mod:`brevantis_tools.model`: a model as plain data, and its hand-over to
  the module in a fixed order;
- :mod:`brevantis_tools.options`: a solve's options, checked in one place;
- :mod:`brevantis_tools.clock`: a solve's one clock, a deadline made at the
  user's call and handed down;
- :mod:`brevantis_tools.answer`: the module's solve call, written once, and
  which of its answers carry a point;
- :mod:`brevantis_tools.clean`: a point held against its model, the
  model's numeric rules (tolerance, slack, a binary's bounds, integers),
  and every reported point cleaned once (integers exact, rows within 1e-7);
  :mod:`brevantis_tools.check` names the check's part of it;
- :mod:`brevantis_tools.trace`: the trace of a verbose solve, captured as text;
- :mod:`brevantis_tools.trace_format`: the trace's lines, read in one place;
- :mod:`brevantis_tools.tree`: the search tree read back from a trace, as
  plain data;
- :mod:`brevantis_tools.drawing`: the tree drawn with graphviz (and shown
  inline in a notebook once imported);
- :mod:`brevantis_tools.solve`: a solve in this process, or in a child
  process when it needs a time limit, progress or a clean stop;
- :mod:`brevantis_tools.result`: what a solve gives back (re-exported by
  :mod:`brevantis_tools.solve`);
- :mod:`brevantis_tools.recovery`: a stopped search's last point, rebuilt
  from its trace and checked against the model;
- :mod:`brevantis_tools.presolve`: equivalent models (implied bounds,
  repeated rows, complemented and reordered variables) and the way back;
- :mod:`brevantis_tools.portfolio`: the same search on several of them,
  the best checked point;
- :mod:`brevantis_tools.lp`: the exact LP of a model: its optimum, duals
  and a bound that holds under floating point, or the proof that it is
  infeasible or unbounded;
- :mod:`brevantis_tools.mps`: MPS model files;
- :mod:`brevantis_tools.pulp`: a PuLP solver;
- :mod:`brevantis_tools.scipy`: scipy's ``milp``, as
  ``from brevantis_tools import milp``;
- :mod:`brevantis_tools.cvxpy`: a CVXPY solver;
- :mod:`brevantis_tools.pyomo`: a Pyomo solver;
- :mod:`brevantis_tools.report`: a result as text for a person or JSON for
  a program;
- :mod:`brevantis_tools.progress_line`: progress on a terminal, one updating
  line;
- :mod:`brevantis_tools.log`: a solver log a person can read: the model's
  size, progress at a human rate, a closing summary;
- :mod:`brevantis_tools.cli`: the ``brevantis`` command (also
  ``python -m brevantis_tools``).

Private parts, named with a leading underscore: the worker pool, a package
of its own that runs solves in child processes (``_pool``: the pool, the
worker, their protocol, a worker's death with its parent, and the parent's
side of a solve), the search a solve runs before its tree, in this process,
on a worker or as a portfolio, then polish (``_search``), the layers'
shared hand-over (``_layers``), the import of the optional packages
(``_extras``), the compiled binding of the exact LP and its
branch-and-bound (``_lp``), and the LP's bound in exact rational arithmetic
where its floating-point duals give none (``_exact``).

Optional parts import what they need where they use it, and say which extra
to install when it is missing.
"""

from __future__ import annotations

from typing import Any

# Defined with the package's other errors, which derive from it, so that
# no module imports the package back (the package imports milp's module).
from .errors import Error as Error

__all__ = ["Error", "__version__", "milp"]

__version__: str
"""The release, as installed: the module's and this package's, one version."""

milp: Any
"""scipy's ``milp`` solved by brevantis: :func:`brevantis_tools.scipy.milp`,
imported on first use, so that importing this package does not import scipy."""


def __getattr__(name: str) -> Any:
    # Looked up on first use: reading the installed metadata takes longer
    # than a small solve, and a solve's child process imports this package.
    if name == "__version__":
        from importlib.metadata import PackageNotFoundError, version

        try:
            # The wheel that carries this package carries the module too: one version.
            return version("brevantis")
        except PackageNotFoundError:  # a source tree on sys.path, not installed
            return "0+unknown"
    if name == "milp":
        from .scipy import milp

        return milp
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")

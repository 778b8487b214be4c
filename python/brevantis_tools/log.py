"""A solver log a person can read: the model's size, progress, a closing summary.

The search's own trace names every node, thousands of lines a second; this
log says what a person watching a solve wants to know and little more::

    brevantis: workshop, maximize, 2 variables (2 integer), 2 rows, 4 coefficients
    time limit 1 s: the search runs in a child process
        nodes  best objective     time
           10              18    0.01s  new best
        41230              18    1.00s
    time limit reached: 52340 nodes in 1.02 s; best objective 18 (not proven optimal)

Progress comes from :func:`brevantis_tools.solve.solve`'s ``progress``
callback, so only a solve in a child process has it: a line at each new
best objective and otherwise at most one a second. Polish (``on_improvement``)
adds a line at each better point it finds, wherever the search runs. A solve in this process
prints the header and the summary, which counts nodes only when the
solve's trace was read (the module tells them nowhere else, and writing
the trace would cost the search many times its own time). Each line goes to ``sys.stdout`` as it is
at the time of writing, so ``contextlib.redirect_stdout`` and notebooks see
it.
"""

from __future__ import annotations

import sys
import time
from typing import TYPE_CHECKING, TextIO

from .model import Model
from .result import Progress, Result
from .words import count

if TYPE_CHECKING:
    from .polish import Improvement

__all__ = ["SolveLog"]

# What each status of a Result says, at the start of the summary.
_ENDINGS = {
    "OPTIMAL": "search complete",
    "INFEASIBLE": "search complete",
    "UNBOUNDED": "solve complete",
    "ITERATION_LIMIT": "node limit reached",
    "TIME_LIMIT": "time limit reached",
    "INTERRUPTED": "interrupted (Ctrl-C)",
}


class SolveLog:
    """Writes one solve's log: :meth:`start`, then :meth:`progress` (a solve's
    ``progress`` callback) and :meth:`improved` (its ``on_improvement``),
    then :meth:`finish`.

    ``stream`` None writes to ``sys.stdout`` as it is when each line is
    written. ``interval`` is the least number of seconds between two
    progress lines that report no new best objective.
    """

    def __init__(self, stream: TextIO | None = None, *, interval: float = 1.0) -> None:
        self.stream = stream
        self.interval = interval
        self.started = time.monotonic()
        self.last_line: float | None = None
        self.best: float | None = None
        self.columns_shown = False

    def write(self, line: str) -> None:
        stream = self.stream if self.stream is not None else sys.stdout
        stream.write(line + "\n")
        stream.flush()

    def start(self, model: Model, *, time_limit: float | None = None, relax: bool = False) -> None:
        """The header: the model's size, and where the search runs."""
        self.started = time.monotonic()
        kinds = {"INTEGER": 0, "BINARY": 0, "CONTINUOUS": 0}
        for variable in model.variables:
            kinds["CONTINUOUS" if relax else variable.kind] += 1
        counted = ", ".join(f"{number} {kind.lower()}" for kind, number in kinds.items() if number)
        coefficients = sum(len(row.coefficients) for row in model.rows)
        name = model.name or "(no name)"
        self.write(
            f"brevantis: {name}, {model.sense.lower()}, {count(len(model.variables), 'variable')}"
            + (f" ({counted})" if counted else "")
            + f", {count(len(model.rows), 'row')}, {count(coefficients, 'coefficient')}"
            + (" (relaxed: every variable continuous)" if relax else "")
        )
        if time_limit is not None:
            self.write(f"time limit {time_limit:g} s: the search runs in a child process")

    def progress(self, progress: Progress) -> None:
        """A line at a new best objective, else at most one every ``interval`` seconds."""
        now = time.monotonic()
        improved = progress.best is not None and progress.best != self.best
        if not improved and self.last_line is not None and now - self.last_line < self.interval:
            return
        if not improved and self.last_line is None and now - self.started < self.interval:
            return
        self.best = progress.best
        self.last_line = now
        self._columns()
        best = "-" if progress.best is None else f"{progress.best:.10g}"
        line = f"{progress.nodes:>9}  {best:>14}  {now - self.started:>6.2f}s"
        self.write(line + ("  new best" if improved else ""))

    def improved(self, improvement: Improvement) -> None:
        """A line for each better point polish finds (a solve's
        ``on_improvement``), in the progress table."""
        now = time.monotonic()
        self.best = improvement.objective
        self.last_line = now
        self._columns()
        # Polish's points and the tree's come this way; the tree's say so.
        label = "tree" if improvement.neighbourhood == "tree" else "polish"
        line = f"{label:>9}  {improvement.objective:>14.10g}  {now - self.started:>6.2f}s"
        self.write(f"{line}  new best: {improvement.neighbourhood}")

    def _columns(self) -> None:
        if not self.columns_shown:
            self.write(f"{'nodes':>9}  {'best objective':>14}  {'time':>7}")
            self.columns_shown = True

    def finish(self, result: Result) -> None:
        """The summary: how the search ended, its nodes and time, and its answer."""
        elapsed = time.monotonic() - self.started
        ending = _ENDINGS.get(result.status, result.status.lower())
        work = f"{elapsed:.2f} s"
        if result.nodes is not None:
            work = f"{count(result.nodes, 'node')} in {work}"
        if result.proven and result.objective is None:
            answer = "proven: no point exists" if result.status == "INFEASIBLE" else "proven unbounded"
        elif result.objective is None:
            answer = "no point found (which does not prove that none exists)"
        elif result.proven:
            answer = f"objective {result.objective:.10g}, proven optimal (bound {result.bound:.10g})"
        elif result.gap is not None:
            answer = f"best objective {result.objective:.10g} (bound {result.bound:.10g}, gap {100 * result.gap:.4g}%)"
        else:
            answer = f"best objective {result.objective:.10g} (not proven optimal)"
        self.write(f"{ending}: {work}; {answer}")

    def note(self, text: str) -> None:
        """A line of the caller's own, such as what became of a warm start."""
        self.write(text)

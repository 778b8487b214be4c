"""The parent's side of a solve on a pool worker, for a deadline, a node limit, progress or a clean stop.

The model goes to a worker of this process's pool (:mod:`.processes`),
which solves it with its trace on and answers. This process reads the trace
as it comes, without reading every line: it looks in the bytes for the
progress lines (for ``progress`` and the node limit), the last incumbent
and the last node's number, and keeps or shows the whole trace only when
asked. The last incumbent is all it has when it stops the search: the point
it reports then is recovered from it and checked against the model first
(:mod:`brevantis_tools.recovery`).

Time counts on the caller's :class:`~brevantis_tools.clock.Deadline`,
made at the user's call: sending the model, the search, reading the answer
and recovering the point all count against it.
"""

from __future__ import annotations

import math
import os
import sys
from collections.abc import Callable, Iterable
from typing import Any

from ..clock import Deadline
from ..model import Model
from ..recovery import recover
from ..result import Progress, Result, SolveInterrupted, SolverProcessDied, Status, result_of
from ..trace_format import incumbent_of, last_incumbent, last_node, progress_lines
from .processes import Job, pool
from .protocol import Answer, Request


class TraceReader:
    """Follows a search's trace as bytes, a chunk at a time.

    ``node_limit``: the reader takes nothing after the progress line that
    reaches it (``limit_reached``), so that a search stopped there reports
    the same point whenever this process got round to stopping it.
    """

    def __init__(
        self,
        model: Model,
        *,
        verbose: bool = False,
        keep_trace: bool = False,
        progress: Callable[[Progress], None] | None = None,
        node_limit: int | None = None,
    ) -> None:
        self.model = model
        self.verbose = verbose
        self.kept: list[bytes] | None = [] if keep_trace else None
        self.progress = progress
        self.node_limit = node_limit
        self.limit_reached = False
        self.partial = b""
        self.nodes = 0
        self.incumbent: bytes | None = None  # the line, read only when needed

    def feed(self, data: bytes) -> None:
        if self.limit_reached:
            return
        end = data.rfind(b"\n") + 1
        if not end:
            self.partial += data
            return
        complete = self.partial + data[:end] if self.partial else data[:end]
        self.partial = data[end:]
        lines = []
        if self.progress is not None or self.node_limit is not None:
            for nodes, best, stop in progress_lines(complete):
                lines.append((nodes, best))
                if self.node_limit is not None and nodes >= self.node_limit:
                    # What follows the line that reaches the node limit is
                    # not the stopped search's.
                    self.limit_reached = True
                    complete, self.partial = complete[:stop], b""
                    break
        self._count(complete)
        if self.limit_reached:
            self.nodes = lines[-1][0]
        if (line := last_incumbent(complete)) is not None:
            self.incumbent = line
        if self.kept is not None:
            self.kept.append(complete)
        if self.verbose:
            sys.stdout.write(complete.decode(errors="replace"))
            sys.stdout.flush()
        # Last, once the chunk is taken in: Ctrl-C in a callback loses none of it.
        if self.progress is not None:
            constant = self.model.objective_constant
            for nodes, best in lines:
                self.progress(Progress(nodes, best + constant if math.isfinite(best) else None))

    def _count(self, complete: bytes) -> None:
        last = last_node(complete)
        if last is not None:
            self.nodes = max(self.nodes, last)

    def trace(self) -> str | None:
        if self.kept is None:
            return None
        return (b"".join(self.kept) + self.partial).decode(errors="replace")

    def stopped(self, status: Status, relax: bool) -> Result:
        """What a stopped search leaves: a point recovered from its last
        incumbent and checked against the model (see :mod:`.recovery`), if any."""
        read = None if self.incumbent is None else incumbent_of(self.incumbent)
        if read is None:
            return Result(status, None, None, True, self.trace(), self.nodes)
        point = recover(self.model, read[1], relax=relax)
        if point.values is None:
            return Result(status, None, None, True, self.trace(), self.nodes, point.note)
        return Result(
            status, point.objective, point.values, point.exact, self.trace(), self.nodes, point.note,
            residual=point.residual,
        )  # fmt: skip


class ChildSolve:
    """One solve running on a pool worker, and its result once it ended.

    ``check``: the model a stopped search's point is recovered and checked
    against, when a smaller one than ``model`` says the same (its rows
    listed once, where the search repeats them).
    """

    def __init__(
        self,
        model: Model,
        *,
        relax: bool = False,
        verbose: bool = False,
        keep_trace: bool = False,
        progress: Callable[[Progress], None] | None = None,
        node_limit: int | None = None,
        check: Model | None = None,
    ) -> None:
        self.model = model
        self.relax = relax
        self.node_limit = node_limit
        self.reader = TraceReader(
            check or model, verbose=verbose, keep_trace=keep_trace, progress=progress, node_limit=node_limit
        )
        self.job = pool().submit(Request(os.urandom(8).hex(), model=model, relax=relax), self.reader.feed)

    @property
    def ended(self) -> bool:
        """The search ended, its worker died, or it reached the node limit given."""
        return self.job.finished or self.reader.limit_reached

    def result(self, stopped: Status = Status.TIME_LIMIT) -> Result:
        """The answer of an ended or stopped solve; ``stopped`` is the status
        of one :func:`stop` stopped before it ended.

        Raises :class:`SolverProcessDied` when the worker died on its own.
        """
        job, reader = self.job, self.reader
        if job.answered and not reader.limit_reached:
            answer: Answer = job.value
            result = result_of(
                self.reader.model, answer.code, answer.objective, answer.values, reader.trace(), relax=self.relax
            )
            result.nodes = result.nodes if result.nodes is not None else reader.nodes
            return result
        if reader.limit_reached:
            result = reader.stopped(Status.ITERATION_LIMIT, self.relax)
            said = f"the node limit given ({self.node_limit}) stopped the search"
            result.note = said if result.note is None else f"{said}; {result.note}"
            return result
        if not job.stopped:
            code = job.returncode if job.returncode is not None else -1
            raise SolverProcessDied(code, job.errors.decode(errors="replace"))
        return reader.stopped(stopped, self.relax)


def wait(solves: Iterable[ChildSolve], timeout: float | None) -> None:
    """Reads what the running solves wrote, waiting up to ``timeout`` seconds for it."""
    pool().wait([solve.job for solve in solves if not solve.ended], timeout)


def stop(solves: Iterable[ChildSolve]) -> None:
    """Stops the solves still running, all at once."""
    pool().stop([solve.job for solve in solves])


def solve_on_worker(model: Model, deadline: Deadline, **asked: Any) -> Result:
    """The solve on a pool worker, stopped at ``deadline`` or at the node
    limit; ``asked`` takes :class:`ChildSolve`'s options. Ctrl-C stops it
    and raises :class:`SolveInterrupted` with what it had."""
    run = ChildSolve(model, **asked)
    try:
        while not run.ended and not deadline.expired():
            wait([run], deadline.wait() if deadline.limited else None)
    except KeyboardInterrupt:
        stop([run])
        raise SolveInterrupted(run.result(Status.INTERRUPTED)) from None
    except BaseException:
        stop([run])
        raise
    stop([run])  # a search past its deadline or its node limit
    return run.result(Status.TIME_LIMIT)
